/*
 * Fills a class registry with the ClassInfo of the controls, dialogs and other components that the
 * reader creates by class name.
 */
#include "platform/vcl/StandardClasses.h"

#include "platform/vcl/AdvPanel.h"
#include "platform/vcl/AdvSplitter.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/RzToolbar.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/VrPowerButton.h"

namespace vcl {

void RegisterStandardClasses(ClassRegistry& classes) {
  for (const ClassInfo* info : {
           &TAdvPanel::StaticClass(), &TAdvSplitter::StaticClass(), &TButton::StaticClass(),
           &TCheckBox::StaticClass(), &TComboBox::StaticClass(), &TImageList::StaticClass(), &TLabel::StaticClass(),
           &TOpenDialog::StaticClass(), &TPanel::StaticClass(), &TRzToolbar::StaticClass(),
           &TRzToolButton::StaticClass(), &TSaveDialog::StaticClass(), &TSpinEdit::StaticClass(),
           &TTimer::StaticClass(), &TVrPowerButton::StaticClass()}) {
    // TStrings is not among them, since it is reached as the Items sub-object of a combo box and
    // not created by name.
    classes.Register(*info);
  }
}

}  // namespace vcl
