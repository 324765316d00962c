// The connection manager object of our rapi library. A watch thread keeps a
// watch connection to the docking socket open while any sink is registered:
// when it connects (a handheld docked) the sinks hear listen, active and
// address-known; when the connection ends (undocked, or the handheld's
// server died) they hear disconnection, and the thread looks again. A
// handheld of another version of the link refuses the connection: the sinks
// hear it dock and undock all the same (its refusal is the link's to say,
// CeGetLinkRefusal); while it stays, the system's notices of changes to the
// socket's folder tell of its going, which no late look can miss.
//
// Sinks are called on the thread that registered the first of them: the
// watch thread queues each event to a Qt object living there, and the event
// is delivered when that thread processes its events.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link_client.h"
#include "platform/dccman.h"
#include "platform/error.h"
#include "platform/messagebox.h"
#include "platform/text.h"

namespace {

std::atomic<long> g_liveObjects{0};

enum class LinkEvent { Docked, Undocked };

class DccMan final : public platform::ComObject<IDccMan> {
 public:
  DccMan() : ComObject(IID_IDccMan) { ++g_liveObjects; }



  HRESULT Advise(IDccManSink* sink, platform::DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_receiver == nullptr) m_receiver = new QObject;  // lives on the advising thread
    sink->AddRef();
    const platform::DWORD id = m_nextCookie++;
    m_sinks[id] = sink;
    *cookie = id;
    if (!m_watcher.joinable()) StartWatching();
    return S_OK;
  }

  HRESULT Unadvise(platform::DWORD cookie) override {
    IDccManSink* sink = nullptr;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_sinks.find(cookie);
      if (it == m_sinks.end()) return E_INVALIDARG;
      sink = it->second;
      m_sinks.erase(it);
      last = m_sinks.empty();
    }
    if (last) {
      StopWatching();
      DropPendingEvents();
    }
    sink->Release();
    return S_OK;
  }

  HRESULT ShowCommSettings() override {
    const bool docked = m_docked.load();
    const platform::link::LinkRefusal refusal = platform::link::CurrentLinkRefusal();
    const std::string state =
        !docked ? "no handheld is docked."
        : refusal.error == platform::ERROR_REVISION_MISMATCH
            ? "a handheld is docked, but it refuses this desktop's link (the handheld's version " +
                  (refusal.handheldVersion != 0 ? std::to_string(refusal.handheldVersion) : std::string("unknown")) +
                  ", this desktop's " + std::to_string(refusal.desktopVersion) + ")."
            : "a handheld is docked.";
    const std::string text = std::string("Docking connection: ") + state +
                             "\n\nListening at:\n" + platform::link::DockingSocketPath();
    platform::MessageBox(platform::HWND{0}, text, std::string("Connection Settings"),
                         platform::MB_OK | platform::MB_ICONINFORMATION);
    return S_OK;
  }
  HRESULT AutoconnectEnable() override { return S_OK; }
  HRESULT AutoconnectDisable() override { return S_OK; }
  HRESULT ConnectNow() override { return E_NOTIMPL; }
  HRESULT DisconnectNow() override { return E_NOTIMPL; }
  HRESULT SetIconDataTransferring() override { return S_OK; }
  HRESULT SetIconNoDataTransferring() override { return S_OK; }
  HRESULT SetIconError() override { return S_OK; }

 private:
  ~DccMan() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    StopWatching();
    for (auto& entry : m_sinks) entry.second->Release();
    delete m_receiver;
    --g_liveObjects;
  }

  void StartWatching() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    m_stopRead = pipeFds[0];
    m_stopWrite = pipeFds[1];
    m_attempt.Reset();
    m_watcher = std::thread([this] { WatchLoop(); });
  }

  void StopWatching() {
    if (!m_watcher.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopWrite, &byte, 1);
    // A handheld that stopped answering keeps a greeting waiting: it ends now.
    m_attempt.Cut();
    m_watcher.join();
    ::close(m_stopRead);
    ::close(m_stopWrite);
    m_stopRead = m_stopWrite = -1;
  }

  // Waits until the fd is readable or a stop is asked; false on stop.
  bool WaitReadable(int fd, int timeoutMs) {
    pollfd fds[2] = {{m_stopRead, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    return !(n > 0 && (fds[0].revents & POLLIN));
  }

  void WatchLoop() {
    for (;;) {
      uint32_t error = 0;
      SocketFacts greeted{};
      const bool found = SocketIdentity(greeted);
      const int fd = platform::link::ConnectToHandheld(platform::link::RoleWatch, error, nullptr, nullptr, &m_attempt);
      if (fd < 0 && error == platform::ERROR_REVISION_MISMATCH) {
        // From here no change to the socket goes unheard. One that took the
        // greeted socket's place meanwhile is greeted in turn.
        SocketChanges changes;
        SocketFacts refusing{};
        if (SocketIdentity(refusing) && found && !(refusing == greeted)) continue;
        // A handheld of another release is docked: it refuses this desktop's
        // link and closes. It is docked all the same, and the sinks hear so:
        // the front ends they start find the refusal when they connect and
        // say which side to update (nothing was heard before, and no agent
        // started). It is not greeted again while it stays.
        m_docked = true;
        Post(LinkEvent::Docked);
        const bool stop = !WaitWhileRefusingHandheldStays(changes, refusing);
        platform::link::ForgetLinkRefusal();
        m_docked = false;
        if (stop) return;
        Post(LinkEvent::Undocked);
        continue;
      }
      if (fd < 0) {
        // Nothing docked yet: look again shortly; a handheld that refuses
        // this desktop is asked again only now and then.
        if (!WaitReadable(-1, platform::link::MayRetry(error) ? 25 : 1000)) return;
        continue;
      }
      m_docked = true;
      Post(LinkEvent::Docked);
      // The handheld sends nothing more on a watch connection: readable means
      // it closed (undocked or died).
      bool stop = false;
      for (;;) {
        if (!WaitReadable(fd, -1)) {
          stop = true;
          break;
        }
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      }
      ::close(fd);
      m_docked = false;
      if (stop) return;
      Post(LinkEvent::Undocked);
    }
  }

  // The docking socket's identity: a docking makes it anew (bound under
  // another name and moved into place), so a new one is a new docking. The
  // number of its file is not enough: a removed socket's number is given to
  // the next one made there, so the time it was made goes with it.
  struct SocketFacts {
    dev_t device = 0;
    ino_t number = 0;
    timespec made{};
    bool operator==(const SocketFacts& other) const {
      return device == other.device && number == other.number && made.tv_sec == other.made.tv_sec &&
             made.tv_nsec == other.made.tv_nsec;
    }
  };
  static bool SocketIdentity(SocketFacts& identity) {
    struct stat facts {};
    if (::stat(platform::link::DockingSocketPath().c_str(), &facts) != 0) return false;
    identity = {facts.st_dev, facts.st_ino, facts.st_ctim};
    return true;
  }

  // The system's notices of changes to the docking socket's name in its
  // folder (its removal, another socket moved over it): queued as they
  // happen, so none is missed however late the watch thread looks, where an
  // undock and the next docking between two looks at the socket's file may
  // leave no trace in it. Without notices (the system's limit on them
  // reached) the looks are all there is.
  class SocketChanges {
   public:
    SocketChanges() {
      const std::filesystem::path socket(platform::link::DockingSocketPath());
      m_name = socket.filename().string();
      m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (m_fd >= 0 && ::inotify_add_watch(m_fd, socket.parent_path().c_str(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                               IN_MOVE_SELF) < 0) {
        ::close(m_fd);
        m_fd = -1;
      }
    }
    ~SocketChanges() {
      if (m_fd >= 0) ::close(m_fd);
    }
    SocketChanges(const SocketChanges&) = delete;
    SocketChanges& operator=(const SocketChanges&) = delete;

    // -1 without notices.
    int Fd() const { return m_fd; }
    // Takes every notice queued; true when one was of the socket, of its
    // folder, or some were lost.
    bool Changed() {
      bool changed = false;
      alignas(inotify_event) char buffer[4096];
      for (;;) {
        const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof(buffer)) : -1;
        if (n <= 0) return changed;
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) != 0 ||
              (event->len > 0 && m_name == event->name)) {
            changed = true;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }

   private:
    std::string m_name;
    int m_fd = -1;
  };

  // While the handheld that refused this desktop stays docked: false on
  // stop, true once it is gone (its socket removed, or dead: nobody listens)
  // or another docking took its place. A change to the socket's name ends
  // the wait at once; the socket is also looked at as often as an empty dock
  // is, and a connection that says nothing (which the handheld closes
  // without a word) asks once a second whether it still listens; greeting it
  // again would only be refused again, and said on the handheld's side each
  // time.
  bool WaitWhileRefusingHandheldStays(SocketChanges& changes, const SocketFacts& refusing) {
    const std::string path = platform::link::DockingSocketPath();
    auto asked = std::chrono::steady_clock::now();
    for (;;) {
      if (!WaitReadable(changes.Fd(), 25)) return false;
      if (changes.Changed()) return true;
      SocketFacts now{};
      if (!SocketIdentity(now) || !(now == refusing)) return true;
      if (std::chrono::steady_clock::now() - asked < std::chrono::seconds(1)) continue;
      asked = std::chrono::steady_clock::now();
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof(address.sun_path)) return true;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (probe < 0) continue;
      const bool listening = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
      ::close(probe);
      if (!listening) return true;
    }
  }

  void Post(LinkEvent event) {
    QObject* receiver = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_closing) return;
      AddRef();  // held by the queued event until it is delivered or dropped
      ++m_pendingEvents;
      receiver = m_receiver;
    }
    const bool queued = QMetaObject::invokeMethod(
        receiver, [this, event] {
          {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_pendingEvents;
          }
          DeliverInTurn(event);
          Release();
        },
        Qt::QueuedConnection);
    if (!queued) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_pendingEvents;
      }
      Release();
    }
  }

  // Once the last sink has gone (on the advising thread, the watch thread
  // stopped): events still queued for it are dropped with the references
  // they hold, or a program ending before its event loop delivered them
  // would never free this object. The caller of Unadvise still holds its own
  // reference, so none of these is the last.
  void DropPendingEvents() {
    long pending = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      pending = m_pendingEvents;
      m_pendingEvents = 0;
    }
    if (pending == 0 || m_receiver == nullptr) return;
    QCoreApplication::removePostedEvents(m_receiver);
    for (long i = 0; i < pending; ++i) Release();
  }

  // On the advising thread. A sink may pump messages while it hears of an
  // event (the tray monitor starts the agent from its docked handler), and
  // that pump can hand over the next event: it waits until the sinks have
  // heard the whole of this one, or an undock could be heard between a
  // docking's "active" and "address known" and leave the sinks docked.
  void DeliverInTurn(LinkEvent event) {
    m_waiting.push_back(event);
    if (m_delivering) return;
    m_delivering = true;
    while (!m_waiting.empty()) {
      const LinkEvent next = m_waiting.front();
      m_waiting.pop_front();
      Deliver(next);
    }
    m_delivering = false;
  }

  // Tells every sink registered now.
  void Deliver(LinkEvent event) {
    std::vector<IDccManSink*> sinks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto& entry : m_sinks) {
        entry.second->AddRef();
        sinks.push_back(entry.second);
      }
    }
    for (IDccManSink* sink : sinks) {
      if (event == LinkEvent::Docked) {
        sink->OnLogListen();
        sink->OnLogActive();
        sink->OnLogIpAddr(0x0100007Fu);  // 127.0.0.1: the link is local
      } else {
        sink->OnLogDisconnection();
      }
      sink->Release();
    }
  }

  std::mutex m_mutex;
  std::map<platform::DWORD, IDccManSink*> m_sinks;
  platform::DWORD m_nextCookie = 1;
  QObject* m_receiver = nullptr;
  std::thread m_watcher;
  platform::link::ConnectAttempt m_attempt;
  int m_stopRead = -1;
  int m_stopWrite = -1;
  std::atomic<bool> m_docked{false};
  bool m_closing = false;
  long m_pendingEvents = 0;  // queued and neither delivered nor dropped
  // The advising thread's own: events handed over while the sinks still
  // hear an earlier one, and whether they do.
  std::deque<LinkEvent> m_waiting;
  bool m_delivering = false;
};

class DccManFactory final : public platform::ComObject<IClassFactory> {
 public:

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* manager = new (std::nothrow) DccMan;
    if (manager == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = manager->QueryInterface(iid, out);
    manager->Release();
    return hr;
  }
  HRESULT LockServer(int lock) override {
    if (lock) ++g_liveObjects;
    else --g_liveObjects;
    return S_OK;
  }
  DccManFactory() : ComObject(IID_IClassFactory) { ++g_liveObjects; }

 private:
  ~DccManFactory() override { --g_liveObjects; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                            void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(clsid == CLSID_DccMan)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) DccManFactory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_liveObjects.load() == 0 ? S_OK : S_FALSE;
}
