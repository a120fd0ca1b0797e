// The phone remote's server events.
#include "StudioViewModel.h"

#include "StudioDeckRemoteServer.h"

void StudioViewModel::configureDeckServerHandlers() {
    deckServer_->setOnEvent([this, weak = lifeToken()](const StudioDeckServerEvent& event) {
        hopToMain(weak, [this, event] {
            switch (event.kind) {
            case StudioDeckServerEvent::Kind::started:
                isDeckServerRunning.set(true);
                deckServerURL.set(event.url);
                syncRenderPipelineState();
                break;
            case StudioDeckServerEvent::Kind::failed:
                isDeckServerRunning.set(false);
                syncRenderPipelineState();
                showToast(event.message, true);
                break;
            case StudioDeckServerEvent::Kind::stopped:
                isDeckServerRunning.set(false);
                syncRenderPipelineState();
                break;
            }
        });
    });
}
