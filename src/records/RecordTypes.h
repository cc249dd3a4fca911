#pragma once
// The records folder's scripts: stored keys, results files, scoreboards, upload, item selection, summaries.

namespace trainer {

class TypeRegistry;

void registerRecordTypes(TypeRegistry& types);

}  // namespace trainer
