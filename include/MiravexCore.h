// SPDX-License-Identifier: MIT
/// @file
/// MiravexCore: every exported header of the library, its version, and its
/// marker function. The conventions every class shares are on the main page.

/// @mainpage MiravexCore
///
/// Single-sign-on credentials: the value records QELSSOCredential and
/// QELSSOCredentialDescriptor, the lists QELListValQELSSOCredential and
/// QELListOfQELSSOCredential, the handles SSOCredential and
/// SSOCredentialDescriptor of credentials held by components, with their
/// lists, and the modern face of MiravexCoreModern.h. What follows holds for
/// every class of the library and of the platform it is written against; a
/// class's own comment says only where it differs.
///
/// <b>Results.</b> An operation that can fail returns a `long` result code
/// (QELResult.h): zero or positive is success, `S_OK` (0) the usual one, and
/// negative is failure: `E_OUTOFMEMORY` when memory ran out, `E_FAIL` for a
/// text a reader refuses or a parser or component that could not be made.
/// An operation that cannot fail returns what it computes: a position or a
/// count as an `int`, a comparison as an `int` 1 or 0.
///
/// <b>Positions.</b> Positions in lists run from 1 to Size(), and 0 means
/// "not found". Locate counts a start below 1 as 1. A position outside
/// 1..Size() given to operator[] or RemovePosition is the caller's error:
/// debug builds stop at an assert, release builds do not check it.
///
/// <b>When memory runs out.</b> Nothing throws across the library's edge,
/// and nothing reports success with data that is not what it should be. An
/// operation with a result returns `E_OUTOFMEMORY`, and its comment says what
/// it leaves behind (an accessor changes nothing). A copy, which
/// cannot report, is a default object, and an assignment leaves its target as
/// it was. A list keeps an element whose copy found no memory as a position
/// without one, which reads as a default element. The one exception is the
/// platform's QELUnicodeString: its operations that need memory and have no
/// result to report it in throw `std::bad_alloc`, in the caller's code.
///
/// <b>Threads.</b> Separate objects may be used on separate threads at once.
/// One object may be read, through its const operations, by several threads
/// at once while none changes it, unless its class says otherwise. The classes
/// that do:
/// - a value list's const operations store a default element at a position
///   whose copy found no memory, so they may be shared only while every copy
///   has been made (QELListValQELSSOCredential);
/// - a handle and a list of handles are used by one thread at a time, their
///   const operations included, since those may make components
///   (SSOCredential);
/// - a parsed document, its nodes and their lists may be read by several
///   threads at once although their operations are not const, and reference
///   counts change atomically (QELIDOMNode.h, QELBaseUnknown);
/// - the component factory and the interface dictionary may be used from
///   several threads at once (QELJWSUtilities, QELDictionary.h).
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
