#pragma once
// The name step of the onboarding: the field with its placeholder and the Continue button. It is
// there all along but collapsed (0 points high, transparent, not clickable) until the sequence
// opens the step; every movement comes from the sequence's own animations. The decisions live in
// NameEntryFieldModel, which tests drive without a display.

#include <string>
#include <vector>

#include "account/OnboardingSequence.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "ui/EffectModel.h"
#include "ui/OverflowFrame.h"

namespace velra {

class EffectBin;
class StableSingleLineTextField;
struct StableSingleLineTextFieldDescription;

class NameEntryFieldModel {
public:
    static constexpr double kShownHeight = 130;
    static constexpr const char* kPlaceholder = "Enter your name";

    explicit NameEntryFieldModel(OnboardingSequence& sequence);
    ~NameEntryFieldModel();
    NameEntryFieldModel(const NameEntryFieldModel&) = delete;
    NameEntryFieldModel& operator=(const NameEntryFieldModel&) = delete;

    OnboardingSequence& sequence;
    // The field's text: the sequence's userName when shown and whenever that changes.
    Observable<std::string> name;
    Observable<bool> isFocused{false};

    // A name counts when something is left after trimming white space, line breaks included: the
    // sequence trims the same way for its welcome, so nothing it would greet as "" gets through.
    static bool canSubmit(const std::string& name);
    bool canSubmit() const { return canSubmit(name.get()); }
    // Continue and Return: hands the name, as typed, to the sequence once.
    void submit();

    double height() const { return sequence.showNameField.get() ? kShownHeight : 0; }
    // The step's stack, and the Continue button, shown or hidden (BlurOffsetModifier values).
    static Effect stepEffect(bool shown);
    static Effect continueEffect(bool shown);
    static double continueOpacity(bool canSubmit) { return canSubmit ? 1 : 0.4; }
    static Animation continueOpacityAnimation() { return Animation::spring(0.32, 1.0); }
    static Animation placeholderAnimation() { return Animation::easeOut(0.14); }

private:
    std::vector<sigc::connection> connections_;
};

class NameEntryField : public OverflowFrame {
public:
    explicit NameEntryField(OnboardingSequence& sequence);
    ~NameEntryField() override;

    NameEntryFieldModel& model() { return model_; }
    // Parts, for tests and pictures.
    Gtk::Widget* continueButton() const { return continueButton_; }
    StableSingleLineTextField* textField() const { return field_; }
    EffectBin* stepView() const { return step_; }

private:
    StableSingleLineTextFieldDescription fieldDescription();
    void stepShownChanged();
    void continueShownChanged();
    void nameChanged();
    void release();

    NameEntryFieldModel model_;
    EffectBin* step_ = nullptr;
    EffectBin* placeholder_ = nullptr;
    StableSingleLineTextField* field_ = nullptr;
    EffectBin* continueAvailability_ = nullptr;
    EffectBin* continueReveal_ = nullptr;
    Gtk::Widget* continueButton_ = nullptr;
    std::vector<sigc::connection> connections_;
    Lifetime lifetime_;
};

}  // namespace velra
