#pragma once

// The four sheets of the studio window; each is shown while its controller flag is set.
enum class StudioSheet { veskCam, streamAndDeck, library, settings };
