#pragma once
// The painters of the built-in interface images, by family. Each function
// registers its images with QBImageStore (name, size in points, painter).
void registerControlImages();
void registerPanelImages();
void registerBackgroundImages();
void registerButtonImages();
