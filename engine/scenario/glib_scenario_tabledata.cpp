// The table-data archive: the table tree and every project script in the
// compact table form, in one archive the stream manager can mount.
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_csv.h"

HRESULT GLibScenario::BuildTableData(const char* archivePath) {
  ref_ptr<GLibMemStream> tables(new GLibMemStream());
  if (m_table) m_table->Save(tables.Get());

  std::vector<std::pair<std::string, ref_ptr<GLibMemStream>>> scripts;
  IGCDBData* files = m_table ? m_table->GetData("project/files") : nullptr;
  if (files != nullptr && files->GetType() == GLIB_CDB_STRINGARRAY) {
    auto* list = static_cast<IGCDBDataStringArray*>(files);
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      const std::string entry = list->GetString(i);
      GLibCsvRead table;
      // The scripts live under "scenario/", as text or in the compact form
      // alone; an entry may name them either way.
      if (!table.Open((entry + ".csv").c_str()) && !table.Open(("scenario/" + entry + ".csv").c_str()) &&
          !table.Open(("scenario/" + entry + ".bcs").c_str())) {
        GLibSystemLog.Printf("table data: script %s.csv not found, stored empty", entry.c_str());
      }
      ref_ptr<GLibMemStream> bcs(new GLibMemStream());
      table.SaveBcs(bcs.Get());
      scripts.emplace_back(entry, bcs);
    }
  }

  ref_ptr<IGArchive> archive;
  if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, archive)) || !archive) return S_OK;
  if (FAILED(archive->Create(archivePath))) {
    GLibSystemLog.Printf("table data: %s cannot be created", archivePath != nullptr ? archivePath : "");
    return S_OK;
  }
  tables->Seek(0);
  archive->AddFile("tabledata", tables.Get());
  for (auto& [name, stream] : scripts) {
    stream->Seek(0);
    archive->AddFile(name.c_str(), stream.Get());
  }
  archive->EndCreate();
  return S_OK;
}
