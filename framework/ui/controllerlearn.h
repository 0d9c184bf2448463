// MIDI controllers bound to the editors' controls. Every knob, slider, range
// slider end and switch of an editor window offers "Learn MIDI Controller" and
// "Forget MIDI Controller" in its context menu; the window that keeps the
// bindings answers them through this host. A control is named by its editor's
// contraption and an id that stays the same each time the editor is made (see
// TContraptionForm::ControlId).
#pragma once

#include <string>

class TControllerLearnHost {
public:
    virtual ~TControllerLearnHost() = default;
    virtual bool ControllerBound(const std::string& contraption, const std::string& control) const = 0;
    // The next control change received binds its controller to the control.
    virtual void LearnController(const std::string& contraption, const std::string& control) = 0;
    virtual void ForgetController(const std::string& contraption, const std::string& control) = 0;
};

inline constexpr const char* LearnControllerText = "Learn MIDI Controller";
inline constexpr const char* ForgetControllerText = "Forget MIDI Controller";
