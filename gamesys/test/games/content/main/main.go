components {
  id: "script"
  component: "/main/main.scriptc"
  properties { id: "speed" value: "3" type: PROPERTY_TYPE_NUMBER }
  properties { id: "tag" value: "from_prototype" type: PROPERTY_TYPE_HASH }
}
components { id: "proxy" component: "/main/level.collectionproxyc" }
components { id: "sound" component: "/main/beep.soundc" }
components { id: "lamp" component: "/main/lamp.lightc" }
