// The node cache: one pool of node images of a fixed size, shared by every
// open index, through which every node is read and written. Written nodes
// stay in the pool, marked dirty, until they are written back in file order:
// when the pool needs their place, when their index is closed, and at
// FlushIndexes. A node not in the pool is read from the file.
//
// The pool is made when the first index opens and released when the last one
// closes. Its size is the engine option SetIndexCacheBytes (index.h), taken
// from the toolkit's memory budget as far as the budget has it beyond what the
// rest of the engine may still ask (sort pages, the work areas' caches,
// handles); it never has fewer than kMinCells cells.
//
// Cells are 64 bytes: a node of up to 64 bytes (keys up to 43 bytes) takes
// one, a longer node two neighbouring cells. Places are given back by the
// clock rule (a node used since the hand last passed it is passed once more).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dwx::ind {

struct Handle;

constexpr long kMinCells = 16;

// Gives the handle its place among the pool's owners, making the pool when
// it is the first; false when no place is left (cannot happen below 65,535
// open indexes).
bool CacheAttach(Handle& h);
// Forgets all of the handle's nodes, written back or not (CacheFlush first);
// the pool goes with the last handle.
void CacheDetach(Handle& h);

// The S bytes of node n of h's file, from the pool or read into it; null when
// the read fails (reported: "Error reading index file: " + name). The bytes
// stay valid until the next call of this interface.
const uint8_t* CacheGet(Handle& h, int32_t n);
// Node n of h's file becomes these S bytes, in the pool; they reach the file
// later. False when making room failed (a write-back failure, reported).
bool CachePut(Handle& h, int32_t n, const uint8_t* bytes);
// The node's bytes when the pool holds them, else null; nothing is read and
// nothing moves (for the tree check, which reads the rest from the file).
uint8_t* CachePeek(const Handle& h, int32_t n);

// Writes h's dirty nodes to its file, sorted by position, neighbours in one
// write; false (reported: "Error writing index file: " + name) on a failure.
bool CacheFlush(Handle& h);
bool CacheFlushAll();

// Room of `bytes` zero bytes kept for the handle beside its place in the
// pool, made at the first call and released with the place (CacheDetach):
// the table of insertion points of InsertKey (maintain.cpp). It is charged
// to the memory budget when that leaves `keep` bytes for the rest of the
// engine; else (up to 128 KiB) it takes cells at the pool's end, their nodes
// written back first, while such rooms hold at most an eighth of the pool.
// Null when neither can be had, or when the write-back failed (reported);
// a handle refused asks again only after many asks of all handles. A room in
// the pool's cells goes when the pool is made again (CacheLendRoom,
// CacheTakeBackRoom), or to another handle when the pool has no other cells
// for it and this one was not used (CacheRoomUsed) for many asks; the
// handle may then ask for it anew, as zero bytes. Each call counts as an ask.
uint8_t* CacheRoom(Handle& h, size_t bytes, long keep);
// The handle's room served it (an insertion started at one of its points).
void CacheRoomUsed(Handle& h);

// Lends the pool's room to other work for a while (a sort, a batch of
// look-ups that reads no index): every written node goes back to its file,
// and the pool is made again with at most `keep_bytes` of the budget (never
// fewer than kMinCells cells), as it is when the first index opens during
// the loan. CacheTakeBackRoom ends the loan, the pool made again as large as
// the budget then allows. Both forget the nodes held (their bytes are in the
// files); false when a write-back failed (reported), the pool as it was.
// Loans nest: a loan made during another keeps the smaller of the two sizes,
// and the pool grows again when the last of them is taken back.
bool CacheLendRoom(long keep_bytes);
bool CacheTakeBackRoom();

// The pool's size in cells, 0 while there is none (for tests and figures).
long CacheCells();

}  // namespace dwx::ind
