#pragma once
// What the console's and the agent's tests of a stop look at.
//
// WindowTicks: a window's loop as a timer on its thread sees it: the longest
// time between two ticks while it runs (a window that waits for something, a
// join or the other machine, does not tick) less the time its thread waited
// meanwhile for a processor (on a busy machine a thread that could run waits
// its turn: the machine's standstill, not the window's), and a look at the
// window at every tick.
//
// ShowsAStopByThePerson: the rows of a run the person stopped say so once,
// under the row it stood at, and nothing else; no row failed; the header
// says it, with the stop's mark (neither the failure's nor the connected
// check).
//
// LogsAStopByThePerson: a run's log that ends with the person's stop and
// says nothing else of how the run ended (no error, no finished run, no
// cut-off).

#include <gtest/gtest.h>

#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <thread>

#include "console/last_run.h"
#include "console/status_view.h"
#include "deskfoundation/language.h"
#include "platform/messages.h"

class WindowTicks {
 public:
  explicit WindowTicks(std::function<void()> look) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, look = std::move(look)] {
      const auto now = std::chrono::steady_clock::now();
      const std::chrono::nanoseconds waited = WaitedForAProcessor();
      m_longest = std::max(m_longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          (now - m_last) - (waited - m_waited)));
      m_longestInAll = std::max(m_longestInAll, std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last));
      m_last = now;
      m_waited = waited;
      look();
    });
  }
  // From now on, every 10 ms.
  void Start() {
    m_last = std::chrono::steady_clock::now();
    m_waited = WaitedForAProcessor();
    m_timer.start(10);
  }
  void Stop() { m_timer.stop(); }
  // Ticks from now on, does what a person does (`press`), and runs the
  // window's loop until `ended` says so (false after `limit`); `took` is
  // the time from the press to the end.
  bool PressAndRunUntil(const std::function<void()>& press, const std::function<bool()>& ended,
                        std::chrono::milliseconds& took, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto pressed = std::chrono::steady_clock::now();
    Start();
    press();
    while (!ended() && std::chrono::steady_clock::now() - pressed < limit) {
      platform::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    Stop();
    return ended();
  }
  // The window's own longest standstill.
  std::chrono::milliseconds Longest() const { return m_longest; }
  // The longest time between two ticks, the waits for a processor with it.
  std::chrono::milliseconds LongestInAll() const { return m_longestInAll; }

  // The time the calling thread has waited for a processor while it could
  // run, since it began (0 when the system does not say).
  static std::chrono::nanoseconds WaitedForAProcessor() {
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long ran = 0, waited = 0;
    if (!(in >> ran >> waited)) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(waited);
  }

 private:
  QTimer m_timer;
  std::chrono::steady_clock::time_point m_last{};
  std::chrono::nanoseconds m_waited{0};
  std::chrono::milliseconds m_longest{0};
  std::chrono::milliseconds m_longestInAll{0};
};

// The line "The synchronization log: <path>" as the list wraps it at each
// of `widths` (the list's own wrapping: at word boundaries, else anywhere):
// a break inside the path comes only after a folder's backslash.
inline ::testing::AssertionResult WrapsThePathOnlyAfterAFolder(const QString& line, const QFont& font,
                                                              std::initializer_list<int> widths) {
  const int pathStart = line.indexOf(QStringLiteral(": ")) + 2;
  for (const int width : widths) {
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> ends;
    for (QTextLine text = layout.createLine(); text.isValid(); text = layout.createLine()) {
      text.setLineWidth(width);
      ends.push_back(text.textStart() + text.textLength());
    }
    layout.endLayout();
    ends.pop_back();
    for (const int end : ends) {
      if (end <= pathStart) continue;
      // The break's last shown character (the marks that shape it are not shown).
      int at = end - 1;
      while (at > 0 && (line[at] == QChar(0x200B) || line[at] == QChar(0x2060))) --at;
      if (line[at] != QLatin1Char('\\')) {
        QString shown = line.left(end);
        shown.remove(QChar(0x200B)).remove(QChar(0x2060));
        return ::testing::AssertionFailure() << "at " << width << " pixels the path breaks after \""
                                             << shown.toStdString() << "\"";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ShowsAStopByThePerson(const CStatusView& view) {
  const std::string said = "stopped by the person";
  int saying = 0;
  for (int row = 0; row < view.RowCount(); ++row) {
    // A stop is no failure: no row says "Failed".
    if (view.RowText(row, 1) == LoadAppString(4019)) return ::testing::AssertionFailure() << "row " << row << " failed";
    const std::vector<std::string> lines = view.RowDetails(row);
    if (lines.empty()) continue;
    // Nothing but the stop's line (the engine's own line of a stop is no
    // failure to show).
    if (lines.size() != 1 || lines[0].find(said) == std::string::npos) {
      return ::testing::AssertionFailure() << "row " << row << " says " << ::testing::PrintToString(lines);
    }
    ++saying;
  }
  if (saying != 1) return ::testing::AssertionFailure() << saying << " rows say the person stopped the run";
  if (view.ShowsFailure()) return ::testing::AssertionFailure() << "the header shows the failure's mark";
  // Nor the connected check of a run that went through: the stop's own mark.
  if (!view.ShowsStopped()) return ::testing::AssertionFailure() << "the header shows no stop's mark";
  if (view.GetNote().find(said) == std::string::npos) return ::testing::AssertionFailure() << "the note says " << view.GetNote();
  // And so does the record a window opened later reads: not finished, the
  // person's stop, no failure to show.
  LastRun last;
  if (!ReadLastRun(last)) return ::testing::AssertionFailure() << "no record of the last run";
  if (last.Completed() || !last.stoppedByPerson || last.ShowsAsFailure()) {
    return ::testing::AssertionFailure() << "the record of the last run says end " << static_cast<int>(last.end)
                                         << ", stopped by the person " << last.stoppedByPerson;
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult LogsAStopByThePerson(const std::string& log) {
  if (log.empty()) return ::testing::AssertionFailure() << "no log";
  const std::string lines = log.substr(0, log.find_last_not_of("\r\n") + 1);
  const size_t last = lines.rfind("\r\n");
  const std::string lastLine = lines.substr(last == std::string::npos ? 0 : last + 2);
  if (lastLine.find("Synchronization stopped by the person before the run ended") == std::string::npos) {
    return ::testing::AssertionFailure() << "the log ends: " << lastLine << "\n" << log;
  }
  for (const char* said : {"Error", "Sync finished", "cut off", "Failed"}) {
    if (log.find(said) != std::string::npos) return ::testing::AssertionFailure() << "the log says \"" << said << "\":\n" << log;
  }
  return ::testing::AssertionSuccess();
}
