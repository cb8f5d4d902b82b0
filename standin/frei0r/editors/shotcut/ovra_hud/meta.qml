// The Ovra HUD frei0r filter in Shotcut's list of video filters: copy this
// folder into Shotcut's qml/filters/ folder and start Shotcut again.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("Ovra HUD")
    keywords: qsTr("hud head-up display cockpit overlay")
    mlt_service: "frei0r.ovrahud"
    qml: "ui.qml"
}
