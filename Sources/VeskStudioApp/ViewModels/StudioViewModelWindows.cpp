// The studio window's sheets and inspector tab, and the access probes the settings
// sheet shows.
#include "StudioViewModel.h"

#include "VeskSystemPermissions.h"

namespace {
// Maps each sheet to a member pointer to its shown flag, so showing, closing and reading a sheet
// all share this one switch. A value outside the listed cases falls back to the settings flag.
StudioPublished<bool> StudioViewModel::* sheetFlag(StudioSheet sheet) {
    switch (sheet) {
    case StudioSheet::veskCam: return &StudioViewModel::showVeskCamSheet;
    case StudioSheet::streamAndDeck: return &StudioViewModel::showStreamAndDeckSheet;
    case StudioSheet::library: return &StudioViewModel::showLibrarySheet;
    case StudioSheet::settings: return &StudioViewModel::showSettingsSheet;
    }
    return &StudioViewModel::showSettingsSheet;
}
} // namespace

void StudioViewModel::showSheet(StudioSheet sheet) { (this->*sheetFlag(sheet)).set(true); }

void StudioViewModel::closeSheet(StudioSheet sheet) { (this->*sheetFlag(sheet)).set(false); }

// Returns a reference to the published flag itself, not a copy of its value.
const StudioPublished<bool>& StudioViewModel::sheetShown(StudioSheet sheet) const { return this->*sheetFlag(sheet); }

void StudioViewModel::selectInspectorTab(StudioInspectorTab tab) { selectedInspectorTab.set(tab); }

// The three checks run as work through ioWorkFor with the given context, and done receives one
// CapturePermissions holding screen recording, camera and audio results in that order. The camera
// folder list is copied into the work lambda when the call is made.
void StudioViewModel::checkCapturePermissions(QObject* context, std::function<void(CapturePermissions)> done) {
    ioWorkFor<CapturePermissions>(
        context,
        [devices = options_.cameraFolders.dev] {
            return CapturePermissions{VeskPermissionCenter::isScreenRecordingGranted(),
                                      VeskPermissionCenter::isCameraAvailable(devices),
                                      VeskPermissionCenter::isAudioCaptureAvailable()};
        },
        std::move(done));
}
