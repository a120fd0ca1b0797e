#pragma once

#include <string>

// A microphone: id = the sound server's source name (stable across restarts), name =
// its description.
struct AudioInputDeviceDescriptor {
    std::string id;
    std::string name;
    friend bool operator==(const AudioInputDeviceDescriptor&, const AudioInputDeviceDescriptor&) = default;
};
