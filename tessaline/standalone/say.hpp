#pragma once
// What the stand-alone program tells the user outside its window, and the fault report that
// takes over when one of its threads fails.
#include <string_view>

namespace tessaline {

// Writes "caption: text" (the text alone under the program's own caption, "Sorvane") to
// standard error and, when standard error is no terminal (the program
// was started from the desktop) and there is a display, shows the text in an error box titled
// with the caption (zenity), returning when the user closes it. A long text (the help) is shown in
// a box that scrolls, so that its OK button stays on the screen.
void say(std::string_view caption, std::string_view text);

// Installs the fault report: an exception leaving a thread body of ours (platform::guarded), or
// std::terminate, goes to say("Sorvane stopped", "file:line:column: message"). Only the failing
// thread ends; on the window's thread, the thread this is called on, the program ends with exit
// status 101. Signals keep their default handling.
void windowed();

}  // namespace tessaline
