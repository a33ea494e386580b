#pragma once
// The parts of the Save command that are not members of the main window.
class CFolderTreeCtrl;

// The number of leaf items of the tree (items without children) that are checked or bold.
int CollectCheckedFiles(const CFolderTreeCtrl& tree);

// The engine's save callback: `user` is the main window, `deleted` 1 for a lost message. Stores
// the engine's current message file in the file's store folder or copies it into its disk folder,
// then pumps the message queue.
void OnMessageExtracted(void* user, int deleted);
