#ifndef LIRUNDA_VIEWER_VIEWERLIMITS_H
#define LIRUNDA_VIEWER_VIEWERLIMITS_H

// Bounds on what the viewer takes from the service and the portal page.
namespace viewerLimits {

// More pages than any document has; page numbers and counts beyond it are
// not taken.
constexpr int maxPagesCount = 100000;

} // namespace viewerLimits

#endif
