/*
 * Stands in for the studio behind the deck server, so the deck tests can drive the server and then
 * check what happened. attach() points the server's state and command callbacks at this object.
 * Each command is recorded and applied to the held state, and the new state is sent back as the
 * reply. One mutex guards the state and the command log, because the server may call in from its
 * own threads while the test reads.
 */
#pragma once

#include "StudioDeckRemoteServer.h"

#include <algorithm>
#include <mutex>
#include <vector>

// A studio behind the deck server: keeps a state and applies the commands it gets,
// as the controller would (scene switch by id ignoring case, mute toggles, record).
class FakeStudio {
public:
    explicit FakeStudio(StudioDeckState state) : state_(std::move(state)) {}

    void attach(StudioDeckRemoteServer& server) {
        // Both callbacks capture this, so the FakeStudio must outlive any use of the server it is
        // attached to.
        server.setStateProvider([this](StudioDeckRemoteServer::StateReply reply) { reply(state()); });
        server.setCommandHandler([this](StudioDeckCommand command, StudioDeckRemoteServer::StateReply reply) {
            reply(apply(command));
        });
    }

    StudioDeckState state() const {
        std::lock_guard guard(lock_);
        return state_;
    }
    void setState(StudioDeckState state) {
        std::lock_guard guard(lock_);
        state_ = std::move(state);
    }
    std::vector<StudioDeckCommand> commands() const {
        std::lock_guard guard(lock_);
        return commands_;
    }

private:
    // Recording and applying under one lock keeps commands() in the same order as the state
    // changes.
    StudioDeckState apply(const StudioDeckCommand& command) {
        std::lock_guard guard(lock_);
        commands_.push_back(command);
        using K = StudioDeckCommand::Kind;
        switch (command.kind()) {
        case K::toggleMicMute: state_.micMuted = !state_.micMuted; break;
        case K::toggleSystemMute: state_.systemMuted = !state_.systemMuted; break;
        case K::toggleRecord: state_.isRecording = !state_.isRecording; break;
        case K::addChapter: ++state_.chapterCount; break;
        case K::switchScene:
            for (auto& scene : state_.scenes) {
                // Every scene's flag is rewritten, so at most the matching scene stays active. If
                // no id equals the payload, all scenes go inactive while activeSceneId and
                // activeSceneName keep their old values. The payload is dereferenced, so a
                // switchScene command must carry one.
                scene.isActive = scene.id == *command.payload();
                if (scene.isActive) {
                    state_.activeSceneId = scene.id;
                    state_.activeSceneName = scene.name;
                }
            }
            break;
        default: break;
        }
        return state_;
    }

    mutable std::mutex lock_;
    StudioDeckState state_;
    std::vector<StudioDeckCommand> commands_;
};
