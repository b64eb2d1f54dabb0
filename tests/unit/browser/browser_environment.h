#pragma once

#include "core/webdriver/webdriver.h"
#include "unit/browser/portal_site.h"

namespace tamrivo::test {

// The browser tests share one environment: a temporary home whose region is "서울",
// the local portal site with the program's addresses pointing at it, and headless
// browser sessions through the program's own provisioning (Debian's chromedriver).
PortalSite& site();

// The task runner's session; one is created when there is none.
const webdriver::Session& shared_session();

// Ends the task runner's session and its browser, if there is one.
void end_shared_session();

// Kills the session's browser process, as if the teacher had closed it.
void kill_browser(const webdriver::Session& session);

}  // namespace tamrivo::test
