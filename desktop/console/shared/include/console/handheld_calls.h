#pragma once
// Calls to the docked handheld that a window makes outside a run (its
// device id, its mailbox directory, its contact categories when it docks;
// over the next such call, the clean-up after a stop) run on a thread of their own, one task at a
// time and in order, as the run's own calls run on its worker: a handheld
// that answers late, or just inside the link's wait, never holds the window,
// which goes on painting and answering (Close and Stop among its commands)
// and says what it waits for.
//
// A task runs on the calls' thread and gives back what the window does with
// its result; that runs on the window's thread once the task is done (never
// inside the task, and not at all once the calls have ended).
//
//   m_calls.Run("Reading the handheld's settings", [=] {
//     auto read = std::make_shared<HandheldRead>(ReadHandheld(base, id, true));
//     return CHandheldCalls::Done([this, read] { ApplyCategories(*read); });
//   });

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

class CHandheldCalls {
 public:
  using Done = std::function<void()>;
  using Task = std::function<Done()>;

  CHandheldCalls();
  // End().
  ~CHandheldCalls();
  CHandheldCalls(const CHandheldCalls&) = delete;
  CHandheldCalls& operator=(const CHandheldCalls&) = delete;

  // Queues the task; `what` names what the window waits for while it runs.
  void Run(const std::string& what, Task task);
  // Housekeeping that makes no connection of its own: it runs at the start
  // of the next task, over that task's connection (after a stop the link is
  // down, and a connection made for it alone would wait for a handheld that
  // may have stopped answering). Its result is not the window's.
  void RunWithNextConnection(std::function<void()> housekeeping);
  // A task is queued, running, or its result not yet taken by the window.
  bool Busy() const;
  // What the window waits for now ("" when nothing).
  std::string Waiting() const;
  // Called on the window's thread whenever Busy() or Waiting() changed.
  void OnWaitChanged(std::function<void()> changed) { m_changed = std::move(changed); }
  // The window goes: queued tasks are dropped, the call in flight, or the
  // connection being made for it, is abandoned (it and every call after it
  // end at once) and the thread is waited for; the link's calls are given
  // back afterwards.
  void End();
  // End(), and then ready for new tasks (the link's binding is about to be
  // made anew: no task may use the old one).
  void Reset();

 private:
  struct Item {
    std::string what;
    Task task;
  };
  void loop();
  void delivered();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Item> m_queue;
  std::vector<std::function<void()>> m_housekeeping;  // for the next connection
  std::string m_strRunning;  // what the task in flight names
  bool m_bTaskRunning = false;  // a task is in flight
  int m_nPending = 0;  // queued or running, and not yet delivered
  bool m_bEnding = false;
  std::thread m_thread;
  std::function<void()> m_changed;
  // Lives on the window's thread: the tasks' results run through it.
  std::unique_ptr<QObject> m_receiver;
};

// The link's calls of this process end at once (as an undock ends them)
// and none begins until they are given back; false without the link.
bool AbandonLinkCalls(bool abandon);
