#pragma once
// CFlatControlManager: the agent's flat look. While a standard control is
// idle its sunken or raised border is drawn thin and light; while the mouse
// is over it ("hot") or it has the keyboard focus it keeps the usual 3-D
// border its own painting gives it. No dialog code is involved: one
// process-wide manager, installed for the user-interface thread before any
// window exists, watches the application's events. In dialog mode it takes
// the controls of every dialog when the dialog is first shown (and the
// controls added to it later); in creation mode every child widget as it is
// created. A taken control gets a painter that draws the idle frame after
// the control has painted itself, and a 100 ms timer follows the mouse.
//
// Which controls are taken, by their class (the decision table):
//   push button (not flat)            push-button rings
//   check box, radio button           the box or the circle
//   combo box                         frame and the button part
//   line edit with a frame            edit frame (read-only: face)
//   spin box                          edit frame and the arrow part
//   date edit                         as a combo box, or with its arrows
//   list, tree, table, text views     frame (their button headers: header
//     with a frame                    sections; their scroll bars: scroll parts)
//   scroll bar                        arrows and thumb
//   slider                            channel and thumb
//   tab bar                           tabs
// Anything else (labels, group boxes, flat and tool buttons, frameless
// edits, the parts inside a taken control, nested dialogs) keeps its look.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

class QPainter;
class QWidget;

class CFlatControlManager : public QObject {
 public:
  // The painter kinds of the decision table.
  enum class Kind {
    Standard,
    Edit,
    Combo,
    DatePicker,
    CheckBox,
    Radio,
    PushButton,
    UpDown,
    ScrollBar,
    Trackbar,
    Header,
    Tab,
  };

  // State bits of a painter.
  static constexpr unsigned kHot = 1;
  static constexpr unsigned kSmall = 2;
  static constexpr unsigned kFocused = 4;
  static constexpr unsigned kReadOnly = 8;

  static CFlatControlManager& Instance();
  ~CFlatControlManager() override;

  // Mode 1: dialog mode; another value: creation mode. The thread id is the
  // GUI thread's (-1: the calling thread); only the GUI thread has widgets.
  void Install(long threadId, int mode);
  void Uninstall(long threadId);
  bool IsInstalled() const { return m_bInstalled; }

  // Gives the widget a painter when the decision table takes it; true when
  // it did.
  bool Subclass(QWidget* widget);
  void Unsubclass(QWidget* widget);
  // Takes the dialog's controls (once per dialog) and watches it for
  // controls added later.
  void StartDialog(QWidget* dialog);

  // The painter kind the decision table gives the widget; false for none.
  static bool KindOf(const QWidget* widget, Kind& kind);
  bool HasPainter(const QWidget* widget) const;
  unsigned StateOf(const QWidget* widget) const;
  QWidget* HotWindow() const { return m_hot; }
  bool TimerRunning() const { return m_timer.isActive(); }
  int PainterCount() const { return static_cast<int>(m_painters.size()); }
  // One tick of the hover timer (the timer calls it every 100 ms).
  void HoverTick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Painter {
    Kind kind;
    QPointer<QWidget> widget;
    unsigned state = 0;
    int hotItem = -1;
  };

  CFlatControlManager();
  void takeChildren(QWidget* parent, QWidget* dialog);
  void redraw(Painter& painter);
  void drawIdleFrame(const Painter& painter, QPainter& dc) const;
  unsigned currentState(const Painter& painter) const;
  int itemUnderCursor(const Painter& painter) const;

  int m_nMode = 1;
  bool m_bInstalled = false;
  QTimer m_timer;
  std::map<const QWidget*, std::unique_ptr<Painter>> m_painters;
  std::map<const QWidget*, QPointer<QWidget>> m_dialogs;
  QPointer<QWidget> m_hot;
};
