// SPDX-License-Identifier: MIT
/// @file
/// MiravexCore: every exported header of the library, its version, and its
/// marker function.
#ifndef MIRAVEX_MIRAVEX_CORE_H
#define MIRAVEX_MIRAVEX_CORE_H

#include "MiravexCoreExport.h"
#include "MiravexCoreModern.h"
#include "MiravexCoreVersion.h"
#include "PLMISecSSOCLogContentProvider.h"
#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "QELListValSSOCredential.h"
#include "QELListValSSOCredentialDescriptor.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "SSOCredential.h"
#include "SSOCredentialDescriptor.h"
#include "SSOCredentialDescriptorItf.h"
#include "SSOCredentialItf.h"

/// Marks the library as loaded; returns 1 and does nothing else.
extern "C" MIRAVEXCORE_API int ORVANTE_TPX2_INTERNAL_MiravexCore();

#endif  // MIRAVEX_MIRAVEX_CORE_H
