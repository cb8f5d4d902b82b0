// The Ovra HUD filter's panel in Shotcut: the scene file, the scene frame at
// the source's first frame (left unset: the scene's own first frame), and
// the HUD-only switch. Shotcut gives the filter the clip's in and out points,
// and the plug-in adds the in-point back to MLT's time, so the HUD follows
// the footage whatever the trim; "time unit" keeps the plug-in's default.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.12

Item {
    width: 350
    height: 120

    // The scene goes to the filter as a file URL with "=" escaped: MLT reads
    // a value holding "=" as keyframes. The plug-in decodes the URL.
    function sceneValue(url) {
        return url.toString().replace(/=/g, '%3D');
    }
    function shownPath(value) {
        return decodeURIComponent(value.replace(/^file:\/\//, ''));
    }

    Component.onCompleted: {
        var scene = filter.get('scene');
        sceneLabel.text = scene ? shownPath(scene) : qsTr('No scene file chosen');
        firstFrame.text = filter.get('first frame');
        hudOnly.checked = filter.getDouble('hud only') >= 0.5;
    }

    FileDialog {
        id: sceneDialog

        title: qsTr('Open an Ovra HUD scene')
        selectExisting: true
        selectMultiple: false
        nameFilters: [qsTr('Scene files (*.json)'), qsTr('All files (*)')]
        onAccepted: {
            filter.set('scene', sceneValue(sceneDialog.fileUrl));
            sceneLabel.text = shownPath(sceneValue(sceneDialog.fileUrl));
        }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 2

        Button {
            text: qsTr('Scene...')
            onClicked: sceneDialog.open()
        }
        Label {
            id: sceneLabel

            Layout.fillWidth: true
            elide: Text.ElideLeft
        }

        Label {
            text: qsTr('First frame')
            Layout.alignment: Qt.AlignRight
        }
        // Text, empty until set: the scene's own first frame, whatever it
        // is (a scene may start at 1001). A whole number, negative included.
        TextField {
            id: firstFrame

            Layout.fillWidth: true
            placeholderText: qsTr("the scene's first frame")
            validator: RegExpValidator { regExp: /-?[0-9]*/ }
            onEditingFinished: filter.set('first frame', text)
        }

        Label {
            text: qsTr('HUD only')
            Layout.alignment: Qt.AlignRight
        }
        CheckBox {
            id: hudOnly

            onClicked: filter.set('hud only', checked ? 1 : 0)
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
