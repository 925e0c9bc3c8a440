/*
 * Declares one factory function per kind of control, so that code creating views needs only the
 * ControlView base and not the concrete classes. Each function takes the window and the control by
 * reference and returns the new view in a unique_ptr, which makes the caller its owner. The kind
 * is chosen at compile time by the function called.
 */
#pragma once
// Constructors of the views of each control kind.
#include <memory>

#include "platform/qt/qt_views.h"

namespace zx::qt {

std::unique_ptr<ControlView> MakeLabelView(FormWindow& w, forms::Label& c);
std::unique_ptr<ControlView> MakeButtonView(FormWindow& w, forms::CommandButton& c);
std::unique_ptr<ControlView> MakeTextBoxView(FormWindow& w, forms::TextBox& c);
std::unique_ptr<ControlView> MakeCheckBoxView(FormWindow& w, forms::CheckBox& c);
std::unique_ptr<ControlView> MakeOptionView(FormWindow& w, forms::OptionButton& c);
std::unique_ptr<ControlView> MakeScrollBarView(FormWindow& w, forms::ScrollBar& c);
std::unique_ptr<ControlView> MakeTimerView(FormWindow& w, forms::Timer& c);
std::unique_ptr<ControlView> MakeLineView(FormWindow& w, forms::LineControl& c);
// The list, combo and disk views keep a pointer to the control passed in, not a copy of it.
std::unique_ptr<ControlView> MakeListBoxView(FormWindow& w, forms::ListBox& c);
std::unique_ptr<ControlView> MakeComboBoxView(FormWindow& w, forms::ComboBox& c);
std::unique_ptr<ControlView> MakeDriveView(FormWindow& w, forms::DriveListBox& c);
std::unique_ptr<ControlView> MakeDirView(FormWindow& w, forms::DirListBox& c);
std::unique_ptr<ControlView> MakeFileView(FormWindow& w, forms::FileListBox& c);
std::unique_ptr<ControlView> MakePictureBoxView(FormWindow& w, forms::PictureBox& c);
std::unique_ptr<ControlView> MakeImageView(FormWindow& w, forms::Image& c);

}  // namespace zx::qt
