#pragma once

// For the files of the UNO layer only: the UNO side of the objects UnoOffice hands out.

#include "office/OfficeAutomation.h"

#include <QString>

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XInterface.hpp>
#include <rtl/ustring.hxx>

namespace tessaly {

/// The office object behind `object`; empty when it is none of ours.
css::uno::Reference<css::uno::XInterface> UnoInterfaceOf(const OfficeRef& object);
rtl::OUString UnoString(const QString& text);
QString QtString(const rtl::OUString& text);

}  // namespace tessaly
