#include "framework/ui/helprequest.h"

#include <utility>

namespace {
THelpHandler& Handler() {
    static THelpHandler handler;
    return handler;
}
}  // namespace

void SetHelpHandler(THelpHandler handler) { Handler() = std::move(handler); }

void RequestHelpTopic(int topic) {
    // A copy, so that a handler may replace itself while it runs.
    const THelpHandler handler = Handler();
    if (handler) handler(topic);
}
