// Where the index engine plugs into the table layer. The toolkit does not
// depend on the index library: the index library registers one IndexEngine at
// start-up, and the table layer calls it for the current work area.
//
// The table layer's own logic on top of these calls:
//  - GoTop reads FindFirstRec's record and, while that record is not visible
//    and the table is not at its end, reads FindNextRec's record, going past the
//    end (RecCount()+1, then SyncIndexToRecord) once the end flag is set;
//    GoBottom mirrors it with FindLastRec, FindPrevRec and the begin flag.
//  - SKIP steps with FindNextRec / FindPrevRec over records that are not
//    visible and sets the begin or end flag when it runs off an end.
//  - GO reads the record and calls SyncIndexToRecord.
//  - After GoTop, GoBottom, SKIP, GO, Append and REPLACE: SaveCurrentKeys.
//  - Append calls UpdateKeysOnAppend, REPLACE UpdateKeysOnReplace, both only
//    while slot 1 holds an index; Zap calls Reindex while slot 1 holds one.
//  - Closing a table calls CloseAreaIndexes; ProgramExit closes areas 1..34.
#pragma once

#include <string>

namespace dwx {

class IndexEngine {
 public:
  virtual ~IndexEngine() = default;
  virtual bool HasControllingIndex(int area) = 0;  // slot 1 holds an index
  virtual long FindFirstRec() = 0;
  virtual long FindLastRec() = 0;
  virtual long FindNextRec() = 0;
  virtual long FindPrevRec() = 0;
  virtual bool BeginFlag() = 0;
  virtual bool EndFlag() = 0;
  virtual void SetBeginFlag() = 0;
  virtual void SetEndFlag() = 0;
  virtual void SyncIndexToRecord() = 0;
  virtual void SaveCurrentKeys() = 0;
  virtual void UpdateKeysOnAppend() = 0;
  virtual void UpdateKeysOnReplace() = 0;
  virtual void Reindex() = 0;
  virtual void CloseAreaIndexes(int area) = 0;
};

void RegisterIndexEngine(IndexEngine* engine);
IndexEngine* RegisteredIndexEngine();

}  // namespace dwx
