#pragma once
// Small look helpers of the shell's widgets.

class QWidget;

namespace vqkit {

// Text in the secondary label colour, following light/dark switches.
void sekundaererText(QWidget* w);

}  // namespace vqkit
