// ffgl-view's window: hosts one FFGL effect live on the host library that
// ffgl-render uses, with a parameter panel drawn by Dear ImGui.
//
// The plugin lives on the host library's own GL 4.1 context, exactly as in
// ffgl-render (same calls, same GL state check); each frame it draws into the
// host framebuffer, the frame is read back and shown in the window, whose
// own GL 4.1 core context draws only the picture and the panel. So what is
// shown, saved and recorded is the frame ffgl-render would write.
#pragma once

#include "ViewOptions.h"

namespace ffglview {

// Runs the window until it is closed; the exit status (see ViewUsage()).
int RunViewer(const ViewOptions& options);

} // namespace ffglview
