// PurgeHook: what the receive engine asks of the purger.
//
// The receive thread calls stopPurge() before it stores the messages of each
// packet, so that the purger and the storing of new messages never work on
// the store at the same time, and startAutomaticPurge() after a pass when
// the purger options of its configuration have PURGER_AUTO on. The process-
// wide PurgerEngine (purger_engine.h) implements it; tests of the receive
// engine give their own.
#pragma once

#include "contract/browser.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::client {
class Store;
}

namespace qv::ftn {

class PurgeHook {
 public:
  virtual ~PurgeHook() = default;

  // Stops a running purge and waits until its thread has ended (the report
  // line "Thread interrapted by user." goes to the purge's progress sink).
  // Nothing is done when no purge runs. Callers ignore the result.
  virtual HRESULT stopPurge() = 0;

  // Starts an automatic purge when the purger is idle, on the given browser,
  // progress sink (may be null; it must outlive the run) and store. The
  // automatic purge runs at most once while the program runs, unless that
  // run was stopped before it finished: then the next call runs it again.
  // S_OK when a run was started or nothing was to be done, S_FALSE when the
  // purger was busy, a failure when the run could not start.
  virtual HRESULT startAutomaticPurge(contract::WindowHandle owner, contract::IQVBrowser* browser,
                                      ProgressSink* progress, client::Store* store) = 0;
};

}  // namespace qv::ftn
