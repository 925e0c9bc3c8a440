/*
 * Fills in the options for opening a search result, two of which are off for Enter.
 */
#include "app/open_by_type.h"
#include "archives/zip_list.h"

namespace zx::app {

OpenVariant SearchResultVariant(bool enterKey) {
  OpenVariant v;
  v.ionIsText = !enterKey;
  v.unknownNamesPath = !enterKey;
  v.reportFailures = true;
  v.showArchive = archives::ShowArchiveContentsFromSearch;
  return v;
}

}  // namespace zx::app
