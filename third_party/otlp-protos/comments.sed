# Comment-only edits applied to the fetched files (see README.md); the protocol is unchanged.
s|^  // The OpenTelemetry API [s]pec[a-z]* further restricts the allowed value types:$|  // OpenTelemetry's API further restricts the allowed value types (see the attribute rules of|
s|^  // https://github.com/open-telemetry/opentelemetry-[s]pec.*common.md#attributes$|  // the OpenTelemetry documentation).|
s|^  // https://github.com/open-telemetry/opentelemetry-[s]pec.*api.md#set-status$|  // the "Set Status" section of the OpenTelemetry tracing API documentation.|
