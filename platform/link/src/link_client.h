#pragma once
// The rapi library's one connection to the docked handheld, shared by every
// entry of the process, and the calling thread's last handheld error.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/link_protocol.h"
#include "platform/rapi.h"

namespace platform::link {

// Connects and greets with the role. The socket, or -1 with `error` saying
// what failed and `detail` (when given) a line for a person:
//   ERROR_DEVICE_NOT_CONNECTED  nothing is docked (no socket, nobody listens,
//                               or the handheld closed before answering)
//   ERROR_BUSY                  the handheld serves as many connections as it can
//   ERROR_NOT_ENOUGH_MEMORY     the handheld could not take one more connection now
//   ERROR_TIMEOUT               the handheld did not answer the greeting in time
//   ERROR_REVISION_MISMATCH     the handheld speaks another version of the link
//   ERROR_ACCESS_DENIED         the handheld belongs to another user
//   ERROR_INVALID_DATA          what answered is not a handheld of ours
//
// With an attempt, another thread may cut the connecting short
// (ConnectAttempt::Cut): it then fails at once with ERROR_DEVICE_NOT_CONNECTED,
// whatever it waited for (a handheld that stopped answering keeps a greeting
// waiting kGreetingMs).
class ConnectAttempt;
int ConnectToHandheld(Role role, uint32_t& error, std::string* detail = nullptr,
                      std::u16string* deviceName = nullptr, ConnectAttempt* attempt = nullptr);

// The connecting of one thread (a start's, the watcher's), which another
// thread cuts short when it gives the connection up: the socket being
// greeted is shut, which wakes the wait for the greeting at once, and every
// attempt after it fails at once until Reset.
class ConnectAttempt {
 public:
  void Cut();
  void Reset();
  bool WasCut();
  // A greeting is under way: the socket is connected, the answer not yet in.
  bool Greeting();
  // ConnectToHandheld's: the socket of the attempt (-1 once it is over);
  // false when the attempt is cut.
  bool Watch(int fd);

 private:
  std::mutex m_mutex;
  int m_fd = -1;
  bool m_cut = false;
};
// Whether a connection that failed with this error may succeed later (the
// first four above); the others are real faults, and trying again only hides
// them.
bool MayRetry(uint32_t error);

// What the docked handheld last said of this desktop's link, for whoever in
// the process asks (the front ends, once their start failed): the refusal
// that trying again will not mend (ERROR_REVISION_MISMATCH,
// ERROR_ACCESS_DENIED, ERROR_INVALID_DATA), with the handheld's version of
// the link when it gave one (0 when not) beside this desktop's. Every
// greeting keeps it current (ConnectToHandheld): one the handheld takes
// clears it, and so does finding nothing docked; the watcher clears it when
// the refusing handheld is gone (ForgetLinkRefusal).
struct LinkRefusal {
  uint32_t error = 0;
  uint32_t handheldVersion = 0;
  uint32_t desktopVersion = kProtocolVersion;
};
LinkRefusal CurrentLinkRefusal();
void ForgetLinkRefusal();

// ---- Deadlines -------------------------------------------------------------
//
// Every call has one: its request must be sent, and its reply received
// whole, within it. A file, registry, system or mutex call has the link's
// wait; a remote invocation (Invoke) has the link's wait plus the time the
// export may work on the handheld, which the calling thread sets for the work
// it asks for (SetInvokeWork; by default as long as the link's wait, which is
// what a handheld that limits its calls itself, as devicehost does, takes at
// most). A call whose deadline passes drops the connection: a reply that came
// later would be taken for the next call's. Every later call fails at once
// (ERROR_DEVICE_NOT_CONNECTED) until a start connects again, and LinkLoss
// says why it was dropped.

// The link's wait (platform/rapi.h's kLinkWaitMs, or what the test variable
// kLinkWaitVariable shortens it to).
uint32_t LinkWaitMs();
// The time the calling thread's remote calls may work on the handheld,
// beyond the link's wait (0: the default, the link's wait); the earlier
// setting is returned.
uint32_t SetInvokeWork(uint32_t workMs);
// The time the calling thread's next remote call may work on the handheld:
// what it asked for, never less than the link's wait, at most
// kMaxInvokeWorkMs. The call carries it (InvokeRequest::workMs), so the
// handheld ends the call by the same time the desktop waits for.
uint32_t InvokeWorkMs();
// The wait of a call of the operation on the calling thread (for Invoke the
// link's wait plus InvokeWorkMs).
uint32_t CallWaitMs(Op op);

// Why the call connection was dropped, while it is down; error 0 while it
// stands or before the first one. ERROR_TIMEOUT: the call of `op` had no
// whole reply within `waitMs`; ERROR_DEVICE_NOT_CONNECTED: the handheld
// closed it (undocked); ERROR_INVALID_DATA: a reply out of step.
struct LinkLoss {
  uint32_t error = 0;
  uint16_t op = 0;
  uint32_t waitMs = 0;
};
LinkLoss CurrentLinkLoss();

// A front end's stop: the call in flight on the call connection ends at once
// (the connection is shut, as an undock closes it from the handheld's side),
// so does a connection being made (the start that waits for it fails at once
// with ERROR_CONNECTION_ABORTED, however long the handheld keeps its greeting
// waiting), and every call and start after it fails at once (the calls with
// ERROR_DEVICE_NOT_CONNECTED, a start with ERROR_CONNECTION_ABORTED) until
// the calls are resumed: a stopping run, or a window that goes, finds nothing
// more to wait for on the handheld. The loss of the connection it shut is
// ERROR_CONNECTION_ABORTED. Resuming lets the next start connect anew; the
// connection stays down.
void AbandonCalls(bool abandon);

// Sends a request of the operation on the process's call connection and
// reads its reply frame, within the operation's wait. False when there is no
// connection, it broke, or the wait passed (the connection is then dropped;
// the last error is ERROR_DEVICE_NOT_CONNECTED, or ERROR_TIMEOUT).
bool Exchange(Op op, const Encoded& request, std::vector<uint8_t>& reply);

// The library is freed (its end routine): the link ends, as CeRapiUninit ends
// it, and the process's link state goes with the library.
void ReleaseLink();

// The handheld error of the calling thread's last call.
void SetRapiLastError(uint32_t error);
uint32_t RapiLastError();

// A call's answer: the status and the reply data, whose byte strings point
// into `frame`.
template <class Request>
struct Answer {
  Status status;
  typename Request::Reply data;
  std::vector<uint8_t> frame;
};

// One call. False with the last error set when it could not be made
// (ERROR_INVALID_PARAMETER: the arguments do not fit the request's layout;
// ERROR_DEVICE_NOT_CONNECTED; ERROR_TIMEOUT: no reply within the call's
// wait) or its reply does not have the operation's layout
// (ERROR_INVALID_DATA; the connection stays, in step). Otherwise the last
// error is the handheld's.
template <class Request>
bool CallHandheld(const Request& request, Answer<Request>& answer) {
  Encoded encoded;
  if (!EncodeRequest(request, encoded)) {
    SetRapiLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!Exchange(Request::kOp, encoded, answer.frame)) return false;
  ByteReader in(answer.frame);
  if (!DecodeReply(in, answer.status, answer.data)) {
    SetRapiLastError(ERROR_INVALID_DATA);
    return false;
  }
  SetRapiLastError(answer.status.lastError);
  return true;
}

// A file read whose bytes are received straight into `buffer` (at most
// `capacity`), `got` their count. A reply whose bytes do not fit, or that
// holds more than them, is read past and fails with ERROR_INVALID_DATA.
bool CallHandheldForBytes(const ReadFileRequest& request, Status& status, void* buffer, uint32_t capacity,
                          uint32_t& got);

}  // namespace platform::link
