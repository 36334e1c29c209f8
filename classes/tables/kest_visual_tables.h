// The visual class tables: graphics (TGraphicsObject, TFont, TPen, TBrush,
// TCanvas), controls (TControl, TWinControl, TGraphicControl,
// TCustomControl), standard controls (group box, label, edit, memo, combo
// box, button, check box, radio button, list box, scroll bar) and forms
// (TControlScrollBar, TScrollingWinControl, TScrollBox, TForm, TApplication),
// each with its types and constants.
//
// The compile-time halves need no Qt and start nothing, so hosts that only
// compile may call them; the run-time halves bind host code over Qt (a
// constructor makes the QApplication on first need). Hosts call them after
// the core and utility groups (kest_class_tables.h), in this order.
#pragma once

namespace kest {

class TKestCompileTimeClassesImporter;
class TKestRuntimeClassImporter;

void DeclareGraphicsClasses(TKestCompileTimeClassesImporter* Importer);
void DeclareControlClasses(TKestCompileTimeClassesImporter* Importer);
void DeclareStandardControls(TKestCompileTimeClassesImporter* Importer);
void DeclareFormClasses(TKestCompileTimeClassesImporter* Importer);

void BindGraphicsClasses(TKestRuntimeClassImporter* Importer);
void BindControlClasses(TKestRuntimeClassImporter* Importer);
void BindStandardControls(TKestRuntimeClassImporter* Importer);
void BindFormClasses(TKestRuntimeClassImporter* Importer);

}  // namespace kest
