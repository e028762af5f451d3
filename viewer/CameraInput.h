// A live camera as an input of the viewer: "cam:/dev/video0" read through
// the ffmpeg program's video4linux2 input, scaled to a fixed size.
#pragma once

#include "InputSource.h"

#include <memory>
#include <string>

namespace ffglview {

// True for "cam:..." names.
bool IsCameraName(const std::string& name);

// Starts ffmpeg on the device and waits for its first frame, so a missing
// or busy camera is reported here, with ffmpeg's own reason. Only device
// paths under /dev/ are taken.
std::unique_ptr<ffglhost::FrameSource> OpenCamera(const std::string& name, int width, int height,
                                                  std::string& error);

} // namespace ffglview
