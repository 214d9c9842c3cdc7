#pragma once
// Included before any QPDF header of this layer: selects QPDF's current smart-pointer interface.
// Internal to the PDF layer.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
