#pragma once

// Plain geometry values shared by the studio's models (canvas fractions or pixels,
// as each user says). Doubles throughout; no rounding anywhere.
struct StudioPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const StudioPoint&, const StudioPoint&) = default;
};

struct StudioSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const StudioSize&, const StudioSize&) = default;
};

struct StudioRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const StudioRect&, const StudioRect&) = default;
};
