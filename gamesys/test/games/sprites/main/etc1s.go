components {
  id: "sprite"
  component: "/main/etc1s.spritec"
}
