// The graphics group, run-time half.
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_visual_tables.h"
#include "classes/tables/visual_entries.h"
#include "hostlib/qt/kest_graphics.h"

namespace kest {
namespace {

// Bound as the writer of both HANDLE properties in this group, so a script's assignment is
// accepted and has no effect.
void SetIgnored(TObject*, int32_t) {}  // a handle is the object's own number

int32_t GetPixel(TCanvas* Self, int32_t X, int32_t Y) {
  return GuardHostCall([&] { return Self->Pixel(X, Y); });
}
// An indexed property's writer gets the new value before the indexes: Pixels[3, 4] := C arrives as
// (Self, C, 3, 4) and is reordered to SetPixel(3, 4, C). The three arguments share one type, so a
// mix-up would still compile.
void SetPixel(TCanvas* Self, int32_t Color, int32_t X, int32_t Y) {
  GuardHostCall([&] { Self->SetPixel(X, Y, Color); });
}

}  // namespace

void BindGraphicsClasses(TKestRuntimeClassImporter* Importer) {
  TKestRuntimeClass* G = Importer->AddClass(TGraphicsObject::StaticClass());
  // The event's reader and writer are built from the host's own getter and setter, given as
  // template arguments, so no wrapper is written by hand.
  G->BindEventAccessors(
      HostEntry(&EventEntries<TGraphicsObject, &TGraphicsObject::OnChange, &TGraphicsObject::SetOnChange>::Read),
      HostEntry(&EventEntries<TGraphicsObject, &TGraphicsObject::OnChange, &TGraphicsObject::SetOnChange>::Write),
      "ONCHANGE");

  TKestRuntimeClass* F = Importer->AddClass(TFont::StaticClass());
  F->BindConstructor(ConstructorEntry(&NewInstanceEntry), "CREATE");
  // Reading goes to the host's Handle; writing goes to SetIgnored, which keeps the property
  // writable for a script without changing the font.
  F->BindPropertyAccessors(Entry<&TFont::Handle>(), HostEntry(&SetIgnored), "HANDLE");
  F->BindPropertyAccessors(Entry<&TFont::PixelsPerInch>(), Entry<&TFont::SetPixelsPerInch>(), "PIXELSPERINCH");

  Importer->AddClass(TPen::StaticClass())->BindConstructor(ConstructorEntry(&NewInstanceEntry), "CREATE");
  Importer->AddClass(TBrush::StaticClass())->BindConstructor(ConstructorEntry(&NewInstanceEntry), "CREATE");

  TKestRuntimeClass* C = Importer->AddClass(TCanvas::StaticClass());
  C->BindMethod(Entry<&TCanvas::Arc>(), "ARC");
  C->BindMethod(Entry<&TCanvas::Chord>(), "CHORD");
  C->BindMethod(Entry<&TCanvas::Ellipse>(), "ELLIPSE");
  C->BindMethod(Entry<&TCanvas::FloodFill>(), "FLOODFILL");
  C->BindMethod(Entry<&TCanvas::LineTo>(), "LINETO");
  C->BindMethod(Entry<&TCanvas::MoveTo>(), "MOVETO");
  C->BindMethod(Entry<&TCanvas::Pie>(), "PIE");
  C->BindMethod(Entry<&TCanvas::Rectangle>(), "RECTANGLE");
  C->BindMethod(Entry<&TCanvas::Refresh>(), "REFRESH");
  C->BindMethod(Entry<&TCanvas::RoundRect>(), "ROUNDRECT");
  C->BindMethod(Entry<&TCanvas::TextHeight>(), "TEXTHEIGHT");
  C->BindMethod(Entry<&TCanvas::TextOut>(), "TEXTOUT");
  C->BindMethod(Entry<&TCanvas::TextWidth>(), "TEXTWIDTH");
  C->BindPropertyAccessors(Entry<&TCanvas::Handle>(), HostEntry(&SetIgnored), "HANDLE");
  // The hand-written pair is needed here because the writer must move the colour behind the
  // coordinates.
  C->BindPropertyAccessors(HostEntry(&GetPixel), HostEntry(&SetPixel), "PIXELS");
}

}  // namespace kest
