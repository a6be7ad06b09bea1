/*
 * Hands each OfficeControl call on to the UnoSession that this object owns. The session is built
 * first, from the launch settings, and the DocumentRules are then built on it. That order holds
 * only because m_session is declared before m_rules. Start just asks the session to connect.
 */
#include "office/UnoOffice.h"

#include "office/DocumentRules.h"
#include "office/UnoSession.h"

namespace tessaly {

UnoOffice::UnoOffice(OfficeLaunch launch)
    : m_session(std::make_unique<UnoSession>(std::move(launch))),
      m_rules(std::make_unique<DocumentRules>(*m_session)) {}

UnoOffice::~UnoOffice() = default;

void UnoOffice::Start() { m_session->Connect(); }

void UnoOffice::Shutdown() { m_session->Shutdown(); }

void UnoOffice::Abort() { m_session->Abort(); }

qint64 UnoOffice::OfficePid() const { return m_session->OfficePid(); }

bool UnoOffice::RestartDue() { return m_session->RestartDue(); }

void UnoOffice::SetLimits(const ConversionLimits& limits) { m_session->SetLimits(limits); }

ConversionLimits UnoOffice::Limits() const { return m_session->Limits(); }

bool UnoOffice::Headless() const { return m_session->Headless(); }

// Only the launch settings' executable, not the whole launch description that Launch returns.
QString UnoOffice::Program() const { return m_session->Launch().executable; }

const OfficeLaunch& UnoOffice::Launch() const { return m_session->Launch(); }

}  // namespace tessaly
