#pragma once

#include <string>

// One camera as offered to the user.
struct CameraDeviceDescriptor {
    std::string id;     // stable device identifier
    std::string name;   // display name

    bool operator==(const CameraDeviceDescriptor&) const = default;
};
