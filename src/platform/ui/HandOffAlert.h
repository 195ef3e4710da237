#pragma once
// The one alert said when something handed to another program of the desktop (a mail, a web page) was taken by
// none, so that a person never waits for a window that will not come.

#include <string>

namespace quiven {

// `what` names the mail, e.g. "the page source".
void showNoMailProgramAlert(const std::string& what);
// `what` names the page, e.g. "the review page".
void showNotOpenedAlert(const std::string& what);

}  // namespace quiven
