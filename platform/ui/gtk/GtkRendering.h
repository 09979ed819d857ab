#pragma once
// GTK 3 widgets for a view model and its subviews, kept in step with it both
// ways.
//
// Each view becomes one widget: a row or column becomes a GtkBox, a label a
// GtkLabel, a text field a GtkEntry (a secure one with its text invisible),
// a button a GtkButton, a check box a GtkCheckButton, a choice a
// GtkComboBoxText with the fixed items, a combo box a GtkComboBoxText with an
// entry whose list is the control's "contentValues", a progress bar a
// GtkProgressBar. Every widget is named after the view's identifier, as
// widget name and as accessible name and id, so tests and assistive
// technology find it.
//
// Model to widgets: the rendering observes the views' keys ("value",
// "title", "contentValues", "enabled", "hidden") and updates the widgets.
// Widgets to model: the user's input goes through the same operations as any
// toolkit's: typing into an entry sets the window's field editor text (the
// field is made first responder first), focus entering or leaving an entry
// moves the window's first responder (which commits the edit), check boxes,
// choices and combo boxes call userSetValue, buttons performClick.
// While a text field is being edited its entry keeps the user's text; a model
// change shows once the edit is over.
//
// Keys: Return, keypad Enter and Escape pressed while the keyboard focus is
// inside the rendered widgets go first to the root view's
// performKeyEquivalent (a button with that key equivalent is clicked; the
// plug-in's settings box takes Return and Enter as Export); keys it does not
// handle go on to GTK.
//
// Lifetimes: the returned widget owns the rendering; destroying it ends the
// observations. The view tree must outlive the widget (destroy the widget
// before the views). Thread: the GTK main thread, which is the run loop's.

typedef struct _GtkWidget GtkWidget;

namespace vn {

class View;

namespace GtkRendering {

// Builds and binds the widgets for `root`; the result is a new (floating)
// widget, shown unless the view is hidden.
GtkWidget* render(View& root);

// The view a widget made by render() stands for; null for any other widget.
View* viewOf(GtkWidget* widget);

}  // namespace GtkRendering
}  // namespace vn
