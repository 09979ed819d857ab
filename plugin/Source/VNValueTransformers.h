#pragma once
// Registers the plug-in's display transformers under their class names, so
// that the interface can name them: VNExportStatusTrans, VNExportBytesTrans,
// VNExportProgressTrans, VNExportTransRateTrans, VNExportTimeRemainTrans,
// VNSignInTrans. Call once when the plug-in starts (again is harmless).

void VNRegisterValueTransformers();
