// The studio's sliders by keyboard, on the real widgets over the real controller:
// every key moves the value by a step the read-out shows, and the stored value with it.
#include "StudioShellTestSupport.h"

#include "AudioMixerDockView.h"
#include "ScenesAndSourcesDockView.h"
#include "StudioSettingsView.h"
#include "StudioShellWidgets.h"
#include "StudioWorkbenchView.h"

#include <QLabel>
#include <QScrollArea>

#include <array>
#include <functional>

namespace {

using ShellTest::describe;
using ChannelKind = StudioDocksPresenter::ChannelKind;

// The fixture adds nothing of its own; the window, the controller (vm_) and the helpers this test
// calls, such as showWindow, key, settle, openSheet and screenshot, come from
// ShellTest::StudioWindowTest or its support header.
class StudioSliderKeys : public ShellTest::StudioWindowTest {};

// They had ten thousand positions moved one at a time: Right and Page Up changed
// nothing the read-out showed, and only Home and End reached anything. An arrow now
// moves one unit of the read-out (10 ms for the transition, a hundredth of its
// range), a page about a tenth of the range.
TEST_F(StudioSliderKeys, ArrowsAndPagesMoveEverySliderByWhatItsReadOutShows) {
    // The settings cases can only run once the settings sheet is open, so the place decides which
    // pass of the loop below handles a case.
    enum class Place { window, settings };
    // Each case reaches its widgets and its stored value through lambdas rather than saved
    // pointers. The widgets are built again for each language after window_ is reset, and the
    // lambdas read mixer, scenes and sheet only when they are called.
    struct Case {
        const char* name;
        Place place;
        std::function<StudioSlider*()> slider;
        std::function<QLabel*()> readOut;
        std::function<double()> stored;
        // start and startText must agree with the values written before showWindow below, or the
        // precondition checks fail before any key is sent.
        double start;
        std::string startText;
        // After Right, Page Up, Left and Page Down, in turn: the read-out and the value.
        std::array<std::pair<std::string, double>, 4> after;
    };
    // These stay null until the window (or the sheet) for the current pass exists; sheet is set
    // only while the settings sheet is open.
    StudioSettingsView* sheet = nullptr;
    AudioMixerDockView* mixer = nullptr;
    ScenesAndSourcesDockView* scenes = nullptr;
    // Captures mixer by reference, so it always asks the mixer of the window shown in the current
    // language.
    const auto channel = [&](ChannelKind kind) { return mixer->channel(kind); };
    // Worked example, microphone: from 1.0, Right adds 0.01 (1.01, "101%"), Page Up adds 0.2
    // (1.21), Left takes 0.01 (1.20), Page Down takes 0.2 (1.0). That page is a tenth of the
    // mixer's 2.0 microphone maximum. The soundboard page of 0.15 is likewise a tenth of its 1.5
    // maximum. Each row returns to its start, so a row cannot change what the next language sees.
    const Case cases[] = {
        {"microphone volume", Place::window, [&] { return channel(ChannelKind::microphone).slider; },
         [&] { return channel(ChannelKind::microphone).percent; }, [&] { return vm_->audio->micGain; }, 1.0, "100%",
         {{{"101%", 1.01}, {"121%", 1.21}, {"120%", 1.20}, {"100%", 1.0}}}},
        {"desktop volume", Place::window, [&] { return channel(ChannelKind::desktop).slider; },
         [&] { return channel(ChannelKind::desktop).percent; }, [&] { return vm_->audio->systemAudioVolume; }, 0.5,
         "50%", {{{"51%", 0.51}, {"66%", 0.66}, {"65%", 0.65}, {"50%", 0.5}}}},
        {"soundboard volume", Place::window, [&] { return channel(ChannelKind::soundboard).slider; },
         [&] { return channel(ChannelKind::soundboard).percent; }, [&] { return vm_->audio->soundboardVolume; }, 0.9,
         "90%", {{{"91%", 0.91}, {"106%", 1.06}, {"105%", 1.05}, {"90%", 0.9}}}},
        {"transition duration", Place::window, [&] { return scenes->transitionSlider(); },
         [&] { return scenes->transitionDurationLabel(); }, [&] { return vm_->transitionDurationSeconds(); }, 0.4,
         "400ms", {{{"410ms", 0.41}, {"500ms", 0.5}, {"490ms", 0.49}, {"400ms", 0.4}}}},
        {"noise gate", Place::settings, [&] { return sheet->gateSlider(); }, [&] { return sheet->gateValue(); },
         [&] { return vm_->audio->micNoiseGateThreshold; }, 0.05, "0.050",
         {{{"0.051", 0.051}, {"0.066", 0.066}, {"0.065", 0.065}, {"0.050", 0.05}}}},
        {"ducking depth", Place::settings, [&] { return sheet->duckingSlider(); }, [&] { return sheet->duckingValue(); },
         [&] { return vm_->audio->autoDuckingReduction; }, 0.5, "-50%",
         {{{"-51%", 0.51}, {"-58%", 0.58}, {"-57%", 0.57}, {"-50%", 0.5}}}},
    };
    // Index i here matches after[i] in every case.
    const char* keys[] = {"Right", "Page_Up", "Left", "Page_Down"};

    // The whole run repeats in Turkish; the expected read-outs are the same text in both
    // languages.
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        const std::string lang = language == VeskLanguage::tr ? "tr" : "en";
        // Language and the workbench layout are set before showWindow so that the window is built
        // with them and workspaceAs finds a StudioWorkbenchView.
        testSet(vm_->language, language);
        testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
        // Every language starts from the same stored values, whatever the window left behind.
        vm_->updateAudioSettings([](AudioMixerSettings& a) {
            a.micGain = 1.0;
            a.systemAudioVolume = 0.5;
            a.soundboardVolume = 0.9;
            a.micNoiseGateThreshold = 0.05;
            a.autoDuckingReduction = 0.5;
        });
        // The transition duration is set on the controller itself, not inside AudioMixerSettings.
        vm_->setTransitionDurationSeconds(0.4);
        showWindow();
        auto* bench = workspaceAs<StudioWorkbenchView>();
        ASSERT_NE(bench, nullptr);
        mixer = bench->mixerDock();
        scenes = window_->findChild<ScenesAndSourcesDockView*>();
        ASSERT_NE(scenes, nullptr);

        for (const Place place : {Place::window, Place::settings}) {
            if (place == Place::settings) {
                sheet = qobject_cast<StudioSettingsView*>(
                    openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings));
                ASSERT_NE(sheet, nullptr);
            }
            for (const Case& c : cases) {
                if (c.place != place) continue;
                const std::string where = lang + ", " + c.name;
                StudioSlider* slider = c.slider();
                QLabel* readOut = c.readOut();
                // ensureWidgetVisible scrolls the sheet until the slider lies inside its scroll
                // area with 8 px horizontal and 80 px vertical margins.
                if (sheet && place == Place::settings) sheet->scrollArea()->ensureWidgetVisible(slider, 8, 80);
                slider->setFocus(Qt::TabFocusReason);
                // Focus may arrive late; on failure the message names the widget that holds it
                // instead.
                ASSERT_TRUE(VeskTest::waitUntil([&] { return slider->hasFocus(); }, 5))
                    << where << ": focus is on " << describe(QApplication::focusWidget());
                ASSERT_EQ(readOut->text().toStdString(), c.startText) << where;
                ASSERT_NEAR(c.stored(), c.start, 1e-12) << where;
                // After each key the test waits for the read-out first and only then checks the
                // stored value, within 1e-9.
                for (std::size_t i = 0; i < std::size(keys); ++i) {
                    key(keys[i]);
                    const auto& [text, value] = c.after[i];
                    EXPECT_TRUE(VeskTest::waitUntil([&] { return readOut->text().toStdString() == text; }, 5))
                        << where << ", " << keys[i] << ": the read-out shows " << readOut->text().toStdString()
                        << ", not " << text;
                    EXPECT_NEAR(c.stored(), value, 1e-9) << where << ", " << keys[i];
                }
            }
            // The sheet is closed through its controller flag and the events settled before sheet
            // is cleared. The next language's window pass therefore sees no sheet.
            if (place == Place::settings) {
                server_->screenshot(VeskTest::outputDirectory() / "shell" / ("slider-keys-settings-" + lang + ".png"));
                testSet(vm_->showSettingsSheet, false);
                settle();
                sheet = nullptr;
            } else {
                screenshot("slider-keys-window-" + lang);
            }
        }
        // Dropping the window makes the next language build fresh widgets; mixer and scenes are
        // fetched again from it.
        window_.reset();
    }
}

} // namespace
