/*
 * Turns what callers have to say into events for a reporter. Each overload asks wants() first, so
 * an unwanted kind is dropped before its event is filled in, then takes the level from the kind's
 * table row through level_of() and calls report() once.
 */
#include "messages.hpp"

#include <utility>

namespace mavpack {

msg_level level_of(event_kind kind) { return row_of(kind).level; }

// Any level the caller set in the event is overwritten, so the kind alone decides it.
void say(reporter& rep, event e) {
  if (!rep.wants(e.kind)) return;
  e.level = level_of(e.kind);
  rep.report(e);
}

void say(reporter& rep, event_kind kind) {
  if (!rep.wants(kind)) return;
  event e;
  e.kind = kind;
  e.level = level_of(kind);
  rep.report(e);
}

void say_at(reporter& rep, event_kind kind, int slot, int plane) {
  if (!rep.wants(kind)) return;
  event e;
  e.kind = kind;
  e.level = level_of(kind);
  e.slot = slot;
  e.plane = plane;
  rep.report(e);
}

void say_about(reporter& rep, event_kind kind, const std::string& path) {
  if (!rep.wants(kind)) return;
  event e;
  e.kind = kind;
  e.level = level_of(kind);
  e.path = path;
  rep.report(e);
}

// The error number comes in as an argument because calls made here, wants() among them, may change
// errno.
void say_failure(reporter& rep, const char* call, const std::string& path, int err) {
  if (!rep.wants(event_kind::call_failed)) return;
  event e;
  e.kind = event_kind::call_failed;
  e.level = level_of(e.kind);
  e.call = call;
  e.path = path;
  e.err = err;
  rep.report(e);
}

}  // namespace mavpack
