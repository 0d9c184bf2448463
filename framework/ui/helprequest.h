// Requests for the help viewer. The main window installs the handler that opens
// its help window; tests install their own to see which topic was asked for.
#pragma once

#include <functional>

// Topic 0 is the contents; the editor windows ask for their own topic numbers.
using THelpHandler = std::function<void(int topic)>;

// Replaces the handler (an empty one makes help requests do nothing).
void SetHelpHandler(THelpHandler handler);
void RequestHelpTopic(int topic);
