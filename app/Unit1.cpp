#include "app/Unit1.h"

#include "app/SourceGlyphs.h"
#include "platform/vcl/StandardClasses.h"

extern const char kUnit1Description[];

TForm1* Form1 = nullptr;

const vcl::ClassInfo& TForm1::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TForm1>("TForm1", &vcl::TForm::StaticClass())
          .Method("RzToolButton5Click", &TForm1::RzToolButton5Click)
          .Method("VrPowerButton1Click", &TForm1::VrPowerButton1Click)
          .Build();
  return info;
}

const vcl::ClassRegistry& TForm1::Classes() {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    vcl::RegisterStandardClasses(r);
    return r;
  }();
  return classes;
}

TForm1::TForm1(vcl::TComponent* owner) : TForm1(owner, kUnit1Description) {}

TForm1::TForm1(vcl::TComponent* owner, std::string_view description) : vcl::TForm(owner) {
  ReadDescription(description, Classes());

  AdvPanel1 = Field<vcl::TAdvPanel>("AdvPanel1");
  AdvSplitter1 = Field<vcl::TAdvSplitter>("AdvSplitter1");
  Panel1 = Field<vcl::TPanel>("Panel1");
  SLScope1 = Field<vcl::TPanel>("SLScope1");
  AdvSplitter2 = Field<vcl::TAdvSplitter>("AdvSplitter2");
  Panel2 = Field<vcl::TPanel>("Panel2");
  SLScope2 = Field<vcl::TPanel>("SLScope2");
  Label1 = Field<vcl::TLabel>("Label1");
  Label2 = Field<vcl::TLabel>("Label2");
  Label3 = Field<vcl::TLabel>("Label3");
  Label4 = Field<vcl::TLabel>("Label4");
  Label5 = Field<vcl::TLabel>("Label5");
  Label6 = Field<vcl::TLabel>("Label6");
  RzToolbar1 = Field<vcl::TRzToolbar>("RzToolbar1");
  RzToolButton1 = Field<vcl::TRzToolButton>("RzToolButton1");
  RzToolButton2 = Field<vcl::TRzToolButton>("RzToolButton2");
  RzToolButton3 = Field<vcl::TRzToolButton>("RzToolButton3");
  RzToolButton4 = Field<vcl::TRzToolButton>("RzToolButton4");
  RzToolButton5 = Field<vcl::TRzToolButton>("RzToolButton5");
  ImageList1 = Field<vcl::TImageList>("ImageList1");
  SpinEdit1 = Field<vcl::TSpinEdit>("SpinEdit1");
  SpinEdit2 = Field<vcl::TSpinEdit>("SpinEdit2");
  CheckBox1 = Field<vcl::TCheckBox>("CheckBox1");
  CheckBox2 = Field<vcl::TCheckBox>("CheckBox2");
  VrPowerButton1 = Field<vcl::TVrPowerButton>("VrPowerButton1");
  Button1 = Field<vcl::TButton>("Button1");
  OpenDialog1 = Field<vcl::TOpenDialog>("OpenDialog1");
  SaveDialog1 = Field<vcl::TSaveDialog>("SaveDialog1");

  // The glyphs are the program's own drawing rather than stored pictures.
  DrawSourceGlyphs(*ImageList1);
  DoCreate();
}

void TForm1::RzToolButton5Click(vcl::TObject* /*Sender*/) {
  // Cancelling leaves everything as it was, with this button down.
  if (!OpenDialog1->Execute()) return;
}

void TForm1::VrPowerButton1Click(vcl::TObject* /*Sender*/) {
  if (VrPowerButton1->Active()) SaveDialog1->Execute();
}
