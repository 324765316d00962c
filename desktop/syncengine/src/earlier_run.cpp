// What earlier runs left of the item of a record made on the handheld: the
// rule of earlier_run.h.

#include "syncengine/earlier_run.h"

#include <algorithm>

EarlierState StateOfItem(const EarlierItemEvidence& item) {
  const bool there = item.where != EarlierWhere::Gone;
  // Where pdaclient has it, its box type alone says whether it went out,
  // whatever its key or line says: the sending and the box type are one
  // write, so an item that is not outgoing was never sent (one named as
  // sending, or sent, is still the draft its sending began).
  if (there) {
    if (ItemWentOut(item.boxType)) return EarlierState::WentOut;
    return item.named == EarlierNamed::Whole ? EarlierState::Whole : EarlierState::Begun;
  }
  // Gone: what named it says; of a sending begun nothing shows whether it
  // happened.
  switch (item.named) {
    case EarlierNamed::Sent: return EarlierState::WentOut;
    case EarlierNamed::Sending: return EarlierState::MayHaveGoneOut;
    case EarlierNamed::Whole: return EarlierState::Whole;
    case EarlierNamed::Part: break;
  }
  return EarlierState::Begun;
}

EarlierOwner OwnerOfItem(const EarlierEvidence& record, const EarlierItemEvidence& item) {
  if (item.marked && item.mark != 0 && record.recordMark != 0) {
    return item.mark == record.recordMark ? EarlierOwner::Record : EarlierOwner::Other;
  }
  if (item.where == EarlierWhere::Gone) return EarlierOwner::Unknown;
  // Nothing of an item only begun went anywhere: the record it names
  // takes it.
  if (StateOfItem(item) == EarlierState::Begun) return EarlierOwner::Record;
  return item.subject == record.subject ? EarlierOwner::Record : EarlierOwner::Other;
}

namespace {

// The order of earlier_run.h: the lower wins; -1 for an item that leaves
// the record as new.
int rankOf(EarlierState state, EarlierWhere where) {
  const bool inPdaclient = where == EarlierWhere::InPdaclient;
  switch (state) {
    case EarlierState::WentOut: return inPdaclient ? 0 : 1;
    case EarlierState::MayHaveGoneOut: return 2;
    case EarlierState::Whole: return inPdaclient ? 3 : 5;
    case EarlierState::Begun: return inPdaclient ? 4 : -1;
    case EarlierState::Nothing: break;
  }
  return -1;
}

}  // namespace

EarlierRun DecideEarlierRun(const EarlierEvidence& evidence) {
  EarlierRun run;
  int best = -1;
  const auto better = [&](int rank, const EarlierItemEvidence& item) {
    return best < 0 || rank < best || (rank == best && item.id < run.itemId);
  };
  // A draft for a mail that may have gone out: the first in id order.
  std::string draft;
  for (const EarlierItemEvidence& item : evidence.items) {
    EarlierState state = StateOfItem(item);
    switch (OwnerOfItem(evidence, item)) {
      case EarlierOwner::Other:
        run.othersItems.push_back(item.id);
        continue;
      case EarlierOwner::Unknown:
        // Gone, and whose it was cannot be told: a mail that went out, or may
        // have, is not sent again; anything else is let go.
        if (state != EarlierState::WentOut && state != EarlierState::MayHaveGoneOut) continue;
        state = EarlierState::MayHaveGoneOut;
        break;
      case EarlierOwner::Record:
        break;
    }
    run.itemsOfTheRecord = true;
    if ((state == EarlierState::Whole || state == EarlierState::Begun) && item.where == EarlierWhere::InPdaclient &&
        (draft.empty() || item.id < draft)) {
      draft = item.id;
    }
    // Gone from a pdaclient that went back: perhaps never in its copy.
    const bool lacked = evidence.deskBack && item.where == EarlierWhere::Gone &&
                        (state == EarlierState::Whole || state == EarlierState::WentOut);
    // A mail to send is made whole only as the draft of a mail in doubt:
    // kept so, never sent (also when a copy put back lacks the draft).
    if (state == EarlierState::Whole && evidence.mailToSend && (item.where == EarlierWhere::InPdaclient || lacked)) {
      state = EarlierState::MayHaveGoneOut;
    }
    const int rank = rankOf(state, item.where);
    if (rank < 0 || !better(rank, item)) continue;
    best = rank;
    run.state = state;
    run.itemId = item.id;
    run.where = state == EarlierState::MayHaveGoneOut ? EarlierWhere::Gone : item.where;
    run.lacked = lacked && state != EarlierState::MayHaveGoneOut;
  }
  if (run.state == EarlierState::MayHaveGoneOut) run.draftId = draft;
  std::sort(run.othersItems.begin(), run.othersItems.end());
  return run;
}

const char* EarlierStateName(EarlierState state) {
  switch (state) {
    case EarlierState::Nothing: return "nothing";
    case EarlierState::Begun: return "begun";
    case EarlierState::Whole: return "made whole";
    case EarlierState::WentOut: return "went out";
    case EarlierState::MayHaveGoneOut: return "may have gone out";
  }
  return "?";
}

MailboxChoice MailboxOfRecords(uint64_t settingsGeneration, const std::map<uint64_t, size_t>& named) {
  MailboxChoice choice{settingsGeneration, 0};
  const auto own = named.find(settingsGeneration);
  if (own != named.end() && own->second > 0) return choice;
  uint64_t other = 0;
  for (const auto& [generation, records] : named) {
    if (generation == 0 || records == 0) continue;
    ++choice.candidates;
    other = generation;
  }
  if (choice.candidates == 1) choice.generation = other;
  return choice;
}
