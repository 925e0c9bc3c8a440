/*
 * Builds the variant for opening a search result; Enter clears two of its flags.
 */
#include "desk/open_by_type.h"

namespace zx::app {

OpenVariant SearchResultVariant(bool enterKey) {
  OpenVariant v;
  v.ionIsText = !enterKey;
  v.unknownNamesPath = !enterKey;
  v.reportFailures = true;
  v.searchArchiveMessages = true;
  return v;
}

}  // namespace zx::app
