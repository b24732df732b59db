#pragma once
// The undo manager's checkpoint: posted on the default notification centre,
// with the undo manager as the sender and no user information, after every
// registration, undo and redo, whenever a group closes (an explicit one, or
// the one a turn of the main queue gathered) and when all steps are removed.
// Whatever shows whether undo and redo are possible follows it.
inline constexpr char kUndoManagerCheckpointNotification[] = "UndoManagerCheckpointNotification";
