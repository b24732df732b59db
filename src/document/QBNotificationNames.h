#pragma once
// The names of the notifications the layers post and observe, and their
// user-info keys. Each constant's text equals its own name; the layer stack,
// the layers, the coordinator, the document and the interface all use these.
//
// Every notification's object is its sender (the layer stack, a layer, a
// slider, the coordinator).

// ---- Layer stack (QBLayerController) ------------------------------------------
// Once for a burst of display requests, on the main queue.
inline constexpr char QBLayerControllerDidChangeStateNotification[] = "QBLayerControllerDidChangeStateNotification";
// A preview request answered; QBLayerControllerImageKey, QBLayerControllerThumbnailKey.
inline constexpr char QBLayerControllerDidGenerateImagesNotification[] =
    "QBLayerControllerDidGenerateImagesNotification";
inline constexpr char QBLayerControllerNewImageIsSetNotification[] = "QBLayerControllerNewImageIsSetNotification";
inline constexpr char QBLayerControllerNewCroppedImageIsSetNotification[] =
    "QBLayerControllerNewCroppedImageIsSetNotification";
inline constexpr char QBLayerControllerDidChangeOrientationNotification[] =
    "QBLayerControllerDidChangeOrientationNotification";
inline constexpr char QBLayerControllerClippingModeChangedNotification[] =
    "QBLayerControllerClippingModeChangedNotification";
// A layer inserted (QBChangedIndexKey: its position, unsigned) or removed
// (QBChangedIndexKey: the removed position minus 1, signed).
inline constexpr char QBLayerControllerLayerCountDidChangeNotification[] =
    "QBLayerControllerLayerCountDidChangeNotification";
// showMask changed (posted by setShowMask on the caller's thread).
inline constexpr char QBLayerControllerShowMaskDidChangeNotification[] =
    "QBLayerControllerShowMaskDidChangeNotification";
inline constexpr char QBLayerControllerApplyingCropDescriptionDidStart[] =
    "QBLayerControllerApplyingCropDescriptionDidStart";
inline constexpr char QBLayerControllerApplyingCropDescriptionDidFinish[] =
    "QBLayerControllerApplyingCropDescriptionDidFinish";

inline constexpr char QBChangedIndexKey[] = "QBChangedIndexKey";
inline constexpr char QBLayerControllerImageKey[] = "QBLayerControllerImageKey";
inline constexpr char QBLayerControllerThumbnailKey[] = "QBLayerControllerThumbnailKey";

// ---- Layers (QBLayer), posted with the layer as object and no user info --------
inline constexpr char kQBLayerDidChangeStateNotification[] = "QBLayerDidChangeStateNotification";
inline constexpr char kQBLayerDidChangeOpacityNotification[] = "QBLayerDidChangeOpacityNotification";
inline constexpr char kQBLayerDidChangeBlendModeNotification[] = "QBLayerDidChangeBlendModeNotification";
inline constexpr char kQBLayerDidChangeSourceNotification[] = "QBLayerDidChangeSourceNotification";

// ---- Observed by the layer stack ----------------------------------------------
// A slider's gesture state: "value" (std::int8_t): 2 a gesture starts, 3 it
// goes on, 4 it ends. The slider (the sender) stands in for its represented
// object by putting it in the user info under QBSliderRepresentedObjectKey
// ("representedObject"), stored as a std::shared_ptr<QBParameter> (or absent
// when it edits no parameter).
inline constexpr char QBSliderDidChangeStateNotification[] = "QBSliderDidChangeStateNotification";
inline constexpr char QBSliderRepresentedObjectKey[] = "representedObject";
// ---- Layer coordinator (no sender) -----------------------------------------------
// Another layer became the active one: kQBCurrentLayerKey the new layer (only
// when there is one), kQBPreviousLayerKey the previous one (only when there
// was one), each stored as a std::shared_ptr<QBLayer>.
inline constexpr char QBActiveLayerDidChangeNotification[] = "QBActiveLayerDidChangeNotification";
inline constexpr char kQBCurrentLayerKey[] = "current_layer";
inline constexpr char kQBPreviousLayerKey[] = "prev_layer";
// The active layer's recorded preset may have changed (no user info).
inline constexpr char QBActivePresetDidChangeNotification[] = "QBActivePresetDidChangeNotification";
