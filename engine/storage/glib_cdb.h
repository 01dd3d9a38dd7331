// CDB helpers of the storage library; the interfaces themselves are in the
// core so that code below storage can use a tree it is handed.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/core/glib_cdb.h"

// A new empty node made through the interface manager (CLSID_GLibCDBNode);
// no object when the class is not registered.
ref_ptr<IGCDBNode> GLibNewCDBNode();
// The integer datum at the path, or null when there is none or the datum
// there is of another type. Borrowed, like every lookup.
IGCDBDataLong* GLibFindCDBLong(IGCDBNode* node, const char* path);
// A new tree holding its own copy of the source's data and children, made
// node by node; null for a null source.
ref_ptr<IGCDBNode> GLibCopyCDBTree(IGCDBNode* source);
// A copy of the source tree without the nodes at the given paths (a path
// the source lacks is passed over), ordered as the source would be with
// those nodes removed; null for a null source. A spare tree the caller lets
// go of is made over into the copy when nothing else holds it (its nodes and
// data are reused rather than freed and made again).
ref_ptr<IGCDBNode> GLibCopyCDBTreeWithout(IGCDBNode* source, std::initializer_list<const char*> paths,
                                          ref_ptr<IGCDBNode> spare = {});
// The child `from` of the parent becomes its child `to` as a copy of it into
// a new child `to` would (what `to` held goes), and `from` is removed; an
// empty child `to` when there is no `from`.
void GLibMoveCDBChild(IGCDBNode* parent, const char* from, const char* to);
// Orders the tree as a copy of it would be ordered (a copy's tables have not
// grown past what they hold).
void GLibRenewCDBOrder(IGCDBNode* tree);
// The target becomes what a copy of the source into it would make of it
// (CopyFrom). A source tree that only its root's holder holds gives up its
// nodes and data to the target rather than being copied, and is left empty.
HRESULT GLibTakeCDBTree(IGCDBNode* target, IGCDBNode* source);
// The tree's binary form (what Save writes) as bytes; empty for no tree.
std::string GLibCDBImage(IGCDBNode* node);
// The same into `image`, in place of what it held (its room is reused).
void GLibCDBImage(IGCDBNode* node, std::string& image);
// Loads the tree from its binary form; what Load returns.
uint32_t GLibLoadCDBImage(IGCDBNode* node, const std::string& image);
